/*
 * Keeps a form that the reader submits from opening a new window, so its POST lands in the view
 * itself. A page script, run at document creation, sets a window-opening target to "_top" while a
 * reader's act is in progress. It puts the old value back afterwards. Submit events are aimed one
 * at a time and restored on a zero-delay timer. form.submit() is covered by aiming every form when
 * the reader's act begins and restoring them when it ends.
 */
#include "window/form_target.h"

#include "window/frame_scripts.h"

namespace viewer {

namespace {

// The name the script is registered under in the collection.
constexpr auto kFormTargetScriptName = "viewer-form-target";

}  // namespace

// The reader's act is read from window.viewerReaderAct: when it is absent or inactive, aim leaves
// every target alone, and hook is tried once more after a zero-delay timer. opensWindow treats an
// empty target and "_self", "_parent" and "_top" in any case as staying, and "_blank" as a new
// window. Any other name opens a window only when no frame of the top window's tree bears it, so
// target="results" with no such frame is rewritten. restoreLater records each element and
// attribute once. At the act's end, only a form still showing "_top" gets its old target back.
void InsertFormTarget(QWebEngineScriptCollection &scripts) {
    // The engine reads a form's target only after the submit event has run, so a target changed
    // in the event is the one it uses. A new-window request would carry the address alone, never
    // a POST's fields, and a page adopted from it would lose the view's history.
    InsertFrameScript(scripts, kFormTargetScriptName, QWebEngineScript::DocumentCreation,
                      QStringLiteral(R"JS((function () {
  var changed = [];
  function restoreLater(element, attribute) {
    for (var i = 0; i < changed.length; ++i)
      if (changed[i].element === element && changed[i].attribute === attribute) return;
    changed.push({element: element, attribute: attribute, value: element.getAttribute(attribute)});
    if (changed.length > 1) return;
    setTimeout(function () {
      var done = changed;
      changed = [];
      done.forEach(function (c) {
        if (c.value === null) c.element.removeAttribute(c.attribute);
        else c.element.setAttribute(c.attribute, c.value);
      });
    }, 0);
  }
  function frameNamed(name) {
    var search = function (w) {
      try {
        var f = w[name];
        if (f && f.window === f) return true;
      } catch (e) {}
      var count = 0;
      try { count = w.length; } catch (e) {}
      for (var i = 0; i < count; ++i)
        if (search(w[i])) return true;
      return false;
    };
    try { if (window.top.name === name) return true; } catch (e) {}
    return search(window.top);
  }
  function opensWindow(target) {
    var name = target.trim();
    var keyword = name.toLowerCase();
    if (keyword === '' || keyword === '_self' || keyword === '_parent' || keyword === '_top')
      return false;
    return keyword === '_blank' || !frameNamed(name);
  }
  function targetOf(element, attribute) {
    var target = element.getAttribute(attribute);
    if (target === null) {
      var base = document.querySelector('base[target]');
      target = base ? base.getAttribute('target') : '';
    }
    return target;
  }
  function readerActs() {
    return !!window.viewerReaderAct && window.viewerReaderAct.active();
  }
  function aim(event) {
    var form = event.target;
    if (!(form instanceof HTMLFormElement) || event.defaultPrevented) return;
    if (!readerActs()) return;
    var element = form, attribute = 'target';
    var submitter = event.submitter;
    if (submitter && submitter.hasAttribute('formtarget')) {
      element = submitter;
      attribute = 'formtarget';
    }
    if (!opensWindow(targetOf(element, attribute))) return;
    restoreLater(element, attribute);
    element.setAttribute(attribute, '_top');
  }
  // First of all, and once more after the page's own handlers, which may set a target again.
  window.addEventListener('submit', aim, true);
  window.addEventListener('submit', aim, false);
  // form.submit() fires no submit event: while the reader's act is handled, every form of the
  // frame that would open a window aims at the view, and gets its target back when the act ends.
  var aimed = [];
  function aimAll() {
    var forms = document.forms;
    for (var i = 0; i < forms.length; ++i) {
      var form = forms[i];
      var had = form.getAttribute('target');
      if (!opensWindow(targetOf(form, 'target'))) continue;
      aimed.push({form: form, value: had});
      form.setAttribute('target', '_top');
    }
  }
  function restoreAll() {
    var done = aimed;
    aimed = [];
    done.forEach(function (c) {
      if (c.form.getAttribute('target') !== '_top') return;
      if (c.value === null) c.form.removeAttribute('target');
      else c.form.setAttribute('target', c.value);
    });
  }
  function hook() {
    if (!window.viewerReaderAct) return false;
    window.viewerReaderAct.onBegin(aimAll);
    window.viewerReaderAct.onEnd(restoreAll);
    return true;
  }
  if (!hook()) setTimeout(hook, 0);
})();)JS"));
}

}  // namespace viewer
