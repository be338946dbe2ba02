#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineScript>
#include <optional>

class QWebEngineScriptCollection;

namespace viewer {

// The scripts of our own that run in every frame of the page, in a world that page scripts can
// neither see nor change.

// Adds `source` to run in every frame, in our own world, from `point` on.
void InsertFrameScript(QWebEngineScriptCollection &scripts, const char *name,
                       QWebEngineScript::InjectionPoint point, const QString &source);
// A fresh secret that marks a page's ready reports.
QString MakeReadyToken();
// Each frame reports its own document to the console, marked with `token`, once its load event
// has fired.
void InsertReadyReport(QWebEngineScriptCollection &scripts, const QString &token);
// The document that a console message reports ready, when it is a report of ours.
std::optional<QUrl> ReportedReadyUrl(const QString &token, const QString &message,
                                     const QString &sourceID);
// A colour field's activation is cancelled before the engine opens its colour dialog.
void InsertColourFieldGuard(QWebEngineScriptCollection &scripts);
// Each frame reports, marked with `token`, text that the reader typed and has not sent, and the
// top frame each new document (typed_text.h).
void InsertTypedTextWatch(QWebEngineScriptCollection &scripts, const QString &token);

}  // namespace viewer
