/*
 * Tells the reader's own acts, and the engine's leave question, apart from what a page does by
 * itself. Two scripts are put into every frame at each document's creation. The frame script
 * reports "act", "act-end", "leaving" and "left", each followed by the frame's random id.
 * TakeReport keeps a started timer per open act and per open beforeunload, and drops it on the
 * matching end report. InAct and TakeLeaving read those two tables, and their time limits cover
 * frames that go before reporting an end.
 */
#include "window/reader_act.h"

#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "window/frame_scripts.h"

namespace viewer {

namespace {

// The frame script's id, under which InsertReaderActs puts it into the script collection.
constexpr auto kReaderActScriptName = "viewer-reader-act";
// Each prefix ends in a space, and the rest of the report is the frame's id. For example, "act
// abc.xyz" opens the act of id "abc.xyz". "act " cannot match an "act-end " report, because their
// fourth characters differ.
constexpr QStringView kActReport = u"act ";
constexpr QStringView kActEndReport = u"act-end ";
constexpr QStringView kLeavingReport = u"leaving ";
constexpr QStringView kLeftReport = u"left ";

// Listens on the window in the capture phase from the document's creation, so before any
// listener of the page. An act lasts until the tasks queued behind its event: the page's own
// handlers, and the navigation or window that they start, have run by then.
constexpr auto kFrameScript = R"JS((function () {
  var token = %1;
  var say = function (what) { console.log(token + what); };
  var id = Math.random().toString(36).slice(2) + '.' + Date.now().toString(36);
  var depth = 0;
  var begins = [], ends = [];
  var buttonTypes = /^(button|submit|reset|image|checkbox|radio|file|color|range)$/;
  var textTypes = /^(text|search|email|url|tel|password|number|date|time|month|week|datetime-local)$/;
  var madeToAct = function (el) {
    if (el === document.documentElement || el === document.body) return false;
    var tag = el.localName;
    if ((tag === 'a' || tag === 'area') && el.hasAttribute('href')) return true;
    if (tag === 'button' || tag === 'select' || tag === 'option' || tag === 'textarea' ||
        tag === 'summary' || tag === 'label') return true;
    if (tag === 'input') return el.type !== 'hidden';
    if (el.hasAttribute('data-viewer-own-click')) {
      el.removeAttribute('data-viewer-own-click');
      return true;
    }
    return el.hasAttribute('onclick');
  };
  var onPath = function (e, test) {
    var path = e.composedPath();
    for (var i = 0; i < path.length; ++i)
      if (path[i] instanceof Element && test(path[i])) return true;
    return false;
  };
  // Enter sends a form from a text field, and acts on links and buttons; Space on buttons and
  // boxes only, never as typed text.
  var keyActs = function (e) {
    var el = e.target;
    if (!(el instanceof Element)) return false;
    var tag = el.localName;
    if (e.key === 'Enter') {
      if ((tag === 'a' || tag === 'area') && el.hasAttribute('href')) return true;
      if (tag === 'button' || tag === 'summary' || tag === 'select') return true;
      if (tag === 'input') return buttonTypes.test(el.type) || textTypes.test(el.type);
      return el.hasAttribute('onclick') && !el.isContentEditable;
    }
    if (e.key === ' ') {
      if (tag === 'button' || tag === 'summary') return true;
      if (tag === 'input') return buttonTypes.test(el.type);
    }
    return false;
  };
  var begin = function (e) {
    if (!e.isTrusted) return;
    var acts = e.type === 'click' || e.type === 'auxclick' ? onPath(e, madeToAct) : keyActs(e);
    if (!acts) return;
    if (depth++ === 0) {
      say('act ' + id);
      begins.forEach(function (f) { try { f(); } catch (x) {} });
    }
    setTimeout(function () {
      if (--depth !== 0) return;
      ends.forEach(function (f) { try { f(); } catch (x) {} });
      say('act-end ' + id);
    }, 0);
  };
  ['click', 'auxclick', 'keydown', 'keypress'].forEach(function (type) {
    window.addEventListener(type, begin, true);
  });
  // The engine asks its leave question only while a frame's beforeunload is handled, where a
  // page's own boxes are blocked.
  window.addEventListener('beforeunload', function (e) {
    if (!e.isTrusted) return;
    say('leaving ' + id);
    setTimeout(function () { say('left ' + id); }, 0);
  }, true);
  window.viewerReaderAct = {
    active: function () { return depth > 0; },
    onBegin: function (f) { begins.push(f); },
    onEnd: function (f) { ends.push(f); }
  };
})();)JS";

// The page-world marker's script name; it is inserted before the frame script.
constexpr auto kOwnClickScriptName = "viewer-own-click";

// An onclick set as a property lives in the page's world, where our world cannot see it: this
// script, in the page's world, marks such an element on the press before its click, for the
// script above to read and take away. A page that fakes the mark gains nothing that setting an
// onclick would not give it.
constexpr auto kOwnClickScript = R"JS((function () {
  var setAttribute = Element.prototype.setAttribute;
  var removeAttribute = Element.prototype.removeAttribute;
  var last = null;
  var mark = function (e) {
    if (!e.isTrusted) return;
    // A press that came to no click leaves no mark behind for a later one.
    if (last && e.type !== 'click') removeAttribute.call(last, 'data-viewer-own-click');
    last = null;
    var path = e.composedPath();
    for (var i = 0; i < path.length; ++i) {
      var el = path[i];
      if (!(el instanceof Element) || el === document.documentElement || el === document.body)
        continue;
      var handler = null;
      try { handler = el.onclick; } catch (x) {}
      if (typeof handler === 'function' && !el.hasAttribute('onclick')) {
        setAttribute.call(el, 'data-viewer-own-click', '');
        last = el;
        return;
      }
    }
  };
  ['pointerdown', 'mousedown', 'keydown', 'click'].forEach(function (type) {
    window.addEventListener(type, mark, true);
  });
})();)JS";

}  // namespace

ReaderActs::ReaderActs(QObject *parent) : QObject(parent) {}

// The token is wrapped in double quotes and put in place of %1, the script's only placeholder, so
// the script receives it as a JavaScript string literal.
QString ReaderActs::FrameScript(const QString &token) {
    return QString::fromUtf8(kFrameScript).arg(QLatin1Char('"') + token + QLatin1Char('"'));
}

// A report whose id is already open has its timer replaced by QHash::insert. An end report with an
// unknown id removes nothing and is still accepted as a report.
bool ReaderActs::TakeReport(QStringView report) {
    if (report.startsWith(kActReport)) {
        QElapsedTimer since;
        since.start();
        m_open.insert(report.mid(kActReport.size()).toString(), since);
        // The script sends "act" only when its nesting depth rises from zero, so nested events
        // within one act signal once.
        Q_EMIT acted();
        return true;
    }
    if (report.startsWith(kActEndReport)) {
        m_open.remove(report.mid(kActEndReport.size()).toString());
        return true;
    }
    if (report.startsWith(kLeavingReport)) {
        QElapsedTimer since;
        since.start();
        m_leaving.insert(report.mid(kLeavingReport.size()).toString(), since);
        return true;
    }
    if (report.startsWith(kLeftReport)) {
        m_leaving.remove(report.mid(kLeftReport.size()).toString());
        return true;
    }
    return false;
}

// Only the first entry younger than 3000 ms is taken and removed. For example, with one
// beforeunload reported 500 ms ago, the first call is true and the second is false. Older entries
// are cleared only when no fresh one is left.
bool ReaderActs::TakeLeaving() {
    for (auto it = m_leaving.begin(); it != m_leaving.end(); ++it) {
        if (it->elapsed() < kLongestLeavingMs) {
            m_leaving.erase(it);
            return true;
        }
    }
    m_leaving.clear();
    return false;
}

// Open acts of 1000 ms or more stay in the table but no longer count. The table is cleared only
// when their "act-end" reports arrive.
bool ReaderActs::InAct() const {
    for (const QElapsedTimer &since : m_open)
        if (since.elapsed() < kLongestActMs)
            return true;
    return false;
}

void InsertReaderActs(QWebEngineScriptCollection &scripts, const QString &token) {
    // Before ours, so that on the click itself its listener runs first too.
    QWebEngineScript ownClick;
    ownClick.setName(QString::fromLatin1(kOwnClickScriptName));
    // The marker must run in the page's world to read an onclick that was set as a property. It
    // runs in subframes too, as the frame script does.
    ownClick.setWorldId(QWebEngineScript::MainWorld);
    ownClick.setInjectionPoint(QWebEngineScript::DocumentCreation);
    ownClick.setRunsOnSubFrames(true);
    ownClick.setSourceCode(QString::fromUtf8(kOwnClickScript));
    scripts.insert(ownClick);
    // The frame script is run from each document's creation as well, so its capture listeners come
    // before any listener of the page.
    InsertFrameScript(scripts, kReaderActScriptName, QWebEngineScript::DocumentCreation,
                      ReaderActs::FrameScript(token));
}

}  // namespace viewer
