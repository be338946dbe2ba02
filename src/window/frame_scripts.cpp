#include "window/frame_scripts.h"

#include <QRandomGenerator>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "window/typed_text.h"

namespace viewer {

namespace {

constexpr auto kReadyScriptName = "viewer-frame-ready";
constexpr auto kColourGuardScriptName = "viewer-colour-guard";
constexpr auto kTypedTextScriptName = "viewer-typed-text";

}  // namespace

void InsertFrameScript(QWebEngineScriptCollection &scripts, const char *name,
                       QWebEngineScript::InjectionPoint point, const QString &source) {
    // Our own world, in every frame: page scripts can neither see nor change what runs here.
    QWebEngineScript script;
    script.setName(QString::fromLatin1(name));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(point);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(source);
    scripts.insert(script);
}

QString MakeReadyToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QString::number(word, 16).rightJustified(8, u'0');
    return token + u' ';
}

void InsertReadyReport(QWebEngineScriptCollection &scripts, const QString &token) {
    // The engine's loadingChanged is no use for this: when a navigation starts while the previous
    // page is still finishing, it reports the old page as finished and never reports the new one.
    // The token keeps page scripts from faking a report.
    InsertFrameScript(
        scripts, kReadyScriptName, QWebEngineScript::DocumentReady,
        QStringLiteral("(function () {"
                       "  var report = function () { console.log(%1 + location.href); };"
                       "  if (document.readyState === 'complete') report();"
                       "  else window.addEventListener('load', report, {once: true});"
                       "})();")
            .arg(QLatin1Char('"') + token + QLatin1Char('"')));
}

std::optional<QUrl> ReportedReadyUrl(const QString &token, const QString &message,
                                     const QString &sourceID) {
    if (!sourceID.startsWith(QLatin1String("userscript:")) || !message.startsWith(token))
        return std::nullopt;
    return QUrl(message.mid(token.size()));
}

void InsertColourFieldGuard(QWebEngineScriptCollection &scripts) {
    // The view opens a colour dialog of its own for a colour field and offers no way to refuse
    // it. Keys that activate the field arrive as a click too.
    InsertFrameScript(
        scripts, kColourGuardScriptName, QWebEngineScript::DocumentCreation,
        QStringLiteral("document.addEventListener('click', function (e) {"
                       "  if (e.target instanceof HTMLInputElement && e.target.type === 'color')"
                       "    e.preventDefault();"
                       "}, true);"));
}

void InsertTypedTextWatch(QWebEngineScriptCollection &scripts, const QString &token) {
    // From the document's creation, so that the top frame's report comes before anything that
    // the new page asks.
    InsertFrameScript(scripts, kTypedTextScriptName, QWebEngineScript::DocumentCreation,
                      TypedText::FrameScript(token));
}

}  // namespace viewer
