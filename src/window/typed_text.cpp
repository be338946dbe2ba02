#include "window/typed_text.h"

#include <QMessageBox>
#include <QPushButton>

namespace viewer {

namespace {

constexpr QStringView kPageReport = u"page";
constexpr QStringView kTypedReport = u"typed ";
constexpr QStringView kCleanReport = u"clean ";

// Each frame remembers the text of every field before the reader's first edit there, and tells
// whether any field now differs from it. Input events come from the reader only, never from a
// page's script; a script that empties a field afterwards (a form sent by ajax) is seen by
// looking again while something is typed. A form's submit ends what it holds.
constexpr auto kFrameScript = R"JS((function () {
  var token = %1;
  var say = function (what) { console.log(token + what); };
  if (window === window.top) say('page');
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
  document.addEventListener('focusin', remember, true);
  document.addEventListener('beforeinput', remember, true);
  document.addEventListener('input', function (e) {
    var el = field(e.target);
    if (el && !first.has(el)) first.set(el, el.isContentEditable ? '' : el.defaultValue);
    check();
  }, true);
  document.addEventListener('submit', function (e) {
    first.forEach(function (text, el) {
      if (el.form === e.target || e.target.contains(el)) first.delete(el);
    });
    check();
  }, true);
  document.addEventListener('reset', function () { setTimeout(check, 0); }, true);
  window.addEventListener('pagehide', function () {
    if (typed) say('clean ' + id);
    typed = false;
    clearInterval(poll);
  });
})();)JS";

}  // namespace

TypedText::TypedText(QObject *parent) : QObject(parent) {}

QString TypedText::FrameScript(const QString &token) {
    return QString::fromUtf8(kFrameScript).arg(QLatin1Char('"') + token + QLatin1Char('"'));
}

bool TypedText::TakeReport(QStringView report) {
    if (report == kPageReport) {
        // The frames of the page left are gone with it, typed or not.
        m_typedFrames.clear();
        m_leaveAgreed = false;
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

bool TypedText::MayLeave(QWidget *parent) {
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
    box.exec();
    m_leaveAgreed = box.clickedButton() == leave;
    return m_leaveAgreed;
}

bool TypedText::TakeAgreedLeave() {
    const bool agreed = m_leaveAgreed;
    m_leaveAgreed = false;
    return agreed;
}

}  // namespace viewer
