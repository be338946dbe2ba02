#pragma once

// Forms that ask for a new window are sent in the view itself.

class QWebEngineScriptCollection;

namespace viewer {

// A script for every frame, in the application's own world, from the document's creation on:
// when the reader's act (reader_act.h) sends a form whose target is a new window ("_blank", or a
// name that no frame of the page bears), by its button, Enter or the page's form.submit() in the
// act's handler, the form is sent to the top of the view instead, with its fields and its method,
// as an ordinary navigation that Back returns from. The page's own target is put back once the
// form has gone. A form that a script sends without the reader's act keeps its target, and its
// window is refused as every other script's. Runs after the reader-act script.
void InsertFormTarget(QWebEngineScriptCollection &scripts);

}  // namespace viewer
