#include "window/typed_text.h"

#include "window/close_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace viewer {

namespace {

constexpr QStringView kPageReport = u"page ";
constexpr QStringView kTypedReport = u"typed ";
constexpr QStringView kCleanReport = u"clean ";

// Each frame remembers the text of every editable place before the reader's first edit there,
// and tells whether any of them now differs from it. Only the reader's own events count: a page
// can make events of its own, never trusted ones. A script that empties a field afterwards (a
// form sent by ajax) is seen by looking again while something is typed. A form's fields count as
// sent once the send has gone: no handler of the page cancelled it.
// document.open() takes every listener off the document and its window, and the rewritten
// document is the same object, so no script of ours runs for it again: an observer of the
// document's children, which document.open() leaves in place, puts the listeners back. The
// engine does not always run our script in a frame's first, empty document, which a page's
// script may make an editor: each frame also watches the frames of its own origin inside it.
constexpr auto kFrameScript = R"JS((function () {
  var token = %1;
  var say = function (what) { console.log(token + what); };
  if (window === window.top) say('page ' + location.href);
  // A watch on a document answers this event by cancelling it.
  var mark = 'viewer-watch-' + token.trim();
  var watched = function (doc) {
    return !doc.dispatchEvent(new Event(mark, {cancelable: true}));
  };
  var watch = function (win) {
    var doc = win.document;
    var id = Math.random().toString(36).slice(2) + '.' + Date.now().toString(36);
    var typed = false;
    var poll = 0;
    var first = new Map();
    var textOf = function (el) { return el.isContentEditable ? el.textContent : el.value; };
    var field = function (node) {
      var el = node && node.nodeType === 1 ? node : node && node.parentElement;
      if (!el) return null;
      if (el.tagName === 'TEXTAREA') return el;
      if (el.tagName === 'INPUT')
        return /^(text|search|email|url|tel|password|number)$/.test(el.type) ? el : null;
      if (!el.isContentEditable) return null;
      while (el.parentElement && el.parentElement.isContentEditable) el = el.parentElement;
      return el;
    };
    var remember = function (e) {
      if (!e.isTrusted) return;
      var el = field(e.target);
      if (el && !first.has(el)) first.set(el, textOf(el));
    };
    var check = function () {
      var now = false;
      first.forEach(function (text, el) { if (el.isConnected && textOf(el) !== text) now = true; });
      if (now === typed) return;
      typed = now;
      say((now ? 'typed ' : 'clean ') + id);
      if (now) poll = setInterval(check, 700); else clearInterval(poll);
    };
    var input = function (e) {
      if (!e.isTrusted) return;
      var el = field(e.target);
      if (el && !first.has(el)) first.set(el, el.isContentEditable ? '' : el.defaultValue);
      check();
    };
    var submit = function (e) {
      if (!e.isTrusted) return;
      var form = e.target;
      // After every handler of the page has had its say.
      setTimeout(function () {
        if (e.defaultPrevented) return;
        first.forEach(function (text, el) {
          if (el.form === form || form.contains(el)) first.delete(el);
        });
        check();
      }, 0);
    };
    var reset = function (e) { if (e.isTrusted) setTimeout(check, 0); };
    var hide = function (e) {
      if (!e.isTrusted) return;
      if (typed) say('clean ' + id);
      typed = false;
      clearInterval(poll);
    };
    var loaded = function (e) {
      if (e.target.tagName === 'IFRAME' || e.target.tagName === 'FRAME') adopt(e.target);
    };
    var listen = function () {
      // What was typed into the document before it was written again is gone with it.
      check();
      if (watched(doc)) return;
      doc.addEventListener(mark, function (e) { e.preventDefault(); });
      doc.addEventListener('focusin', remember, true);
      doc.addEventListener('beforeinput', remember, true);
      doc.addEventListener('input', input, true);
      doc.addEventListener('submit', submit, true);
      doc.addEventListener('reset', reset, true);
      doc.addEventListener('load', loaded, true);
      win.addEventListener('pagehide', hide);
    };
    listen();
    new MutationObserver(listen).observe(doc, {childList: true});
    // The frames inside, as they come; those of another origin run a watch of their own.
    var adopt = function (frame) {
      var inner = null;
      try { inner = frame.contentDocument; } catch (e) {}
      if (inner && !watched(inner)) watch(frame.contentWindow);
    };
    var frames = function (node) {
      if (node.nodeType !== 1) return;
      if (node.tagName === 'IFRAME' || node.tagName === 'FRAME') adopt(node);
      else if (node.firstElementChild) node.querySelectorAll('iframe, frame').forEach(adopt);
    };
    new MutationObserver(function (records) {
      records.forEach(function (r) { r.addedNodes.forEach(frames); });
    }).observe(doc, {childList: true, subtree: true});
    if (doc.documentElement) frames(doc.documentElement);
  };
  if (!watched(document)) watch(window);
})();)JS";

}  // namespace

TypedText::TypedText(QObject *parent) : QObject(parent) {}

QString TypedText::FrameScript(const QString &token) {
    return QString::fromUtf8(kFrameScript).arg(QLatin1Char('"') + token + QLatin1Char('"'));
}

bool TypedText::TakeReport(QStringView report) {
    if (report.startsWith(kPageReport)) {
        // The frames of the page left are gone with it, typed or not.
        m_typedFrames.clear();
        m_leaveAgreed = false;
        Q_EMIT pageReplaced();
        Q_EMIT pageCommitted(QUrl(report.mid(kPageReport.size()).toString()));
        Q_EMIT pageChanged();
        return true;
    }
    if (report.startsWith(kTypedReport)) {
        m_typedFrames.insert(report.mid(kTypedReport.size()).toString());
        return true;
    }
    if (report.startsWith(kCleanReport)) {
        m_typedFrames.remove(report.mid(kCleanReport.size()).toString());
        return true;
    }
    return false;
}

bool TypedText::MayLeave(QWidget *parent, bool forClose) {
    if (m_typedFrames.isEmpty())
        return true;
    // 留下 is the default and Esc's answer, so that a stray Enter loses nothing.
    QMessageBox box(QMessageBox::Question, QStringLiteral("离开此页？"),
                    QStringLiteral("离开此页？您输入的内容还没有发出。"), QMessageBox::NoButton,
                    parent);
    const QPushButton *leave = box.addButton(QStringLiteral("离开"), QMessageBox::AcceptRole);
    QPushButton *stay = box.addButton(QStringLiteral("留下"), QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    if (forClose)
        MarkCloseQuestion(box);
    // The text it asks about went with the page; the command that asked is dropped.
    connect(this, &TypedText::pageReplaced, &box, [&box, stay] { stay->click(); });
    box.exec();
    m_leaveAgreed = box.clickedButton() == leave;
    return m_leaveAgreed;
}

void TypedText::PageGone() {
    m_typedFrames.clear();
    m_leaveAgreed = false;
    Q_EMIT pageReplaced();
}

bool TypedText::TakeAgreedLeave() {
    const bool agreed = m_leaveAgreed;
    m_leaveAgreed = false;
    return agreed;
}

}  // namespace viewer
