#include "suggest/suggestion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "suggest/suggestion_post.h"
#include "suggest/thanks_box.h"
#include "text/text.h"

namespace viewer {
namespace {

// "请输入您要反馈的问题！" and "请输入您的联系方式！" in the code page.
constexpr std::string_view kProblemCaption =
    "\xc7\xeb\xca\xe4\xc8\xeb\xc4\xfa\xd2\xaa\xb7\xb4\xc0\xa1\xb5\xc4\xce\xca\xcc\xe2\xa3\xa1";
constexpr std::string_view kContactCaption =
    "\xc7\xeb\xca\xe4\xc8\xeb\xc4\xfa\xb5\xc4\xc1\xaa\xcf\xb5\xb7\xbd\xca\xbd\xa3\xa1";

// The two texts of the last suggestion that did not arrive, offered again by the next one. In
// memory only, for this run.
struct KeptTexts {
    std::string problem;
    std::string contact;
    bool operator==(const KeptTexts &) const = default;
};

std::optional<KeptTexts> &Kept() {
    static std::optional<KeptTexts> kept;
    return kept;
}

std::string &FeedbackUrlOverride() {
    static std::string url;
    return url;
}

// Workers are told to stop as soon as the loop ends, so that they are done by the time the
// start routine joins them before libcurl's global cleanup.
void StopPostsOnExit() {
    StopSuggestionPosts(std::chrono::milliseconds(0));
}

void WatchApplicationExit() {
    static bool watching = false;
    QCoreApplication *app = QCoreApplication::instance();
    if (watching || app == nullptr)
        return;
    watching = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &StopPostsOnExit);
}

// Notes a quit request from the moment it is made: a box shown after it would outlive the
// window it speaks for.
class QuitWatch : public QObject {
public:
    QuitWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~QuitWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool quitting() const { return m_quitting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            m_quitting = true;
        return false;
    }

private:
    bool m_quitting = false;
};

// An address from the wire as a reader can check it: printable ASCII as it stands, every other
// byte as %XX (nothing can hide or turn the text round), and no longer than a line or two.
QString ShownAddress(std::string_view address) {
    constexpr std::size_t kShownBytes = 200;
    QString shown;
    for (const char c : address.substr(0, kShownBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f)
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("%%1").arg(uint(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    if (address.size() > kShownBytes)
        shown += QStringLiteral("…");
    return shown;
}

// The failure box's text: the cause, then that the texts wait for a resend.
QString FailureText(const SuggestionResult &result) {
    QString cause;
    switch (result.outcome) {
        case SuggestionOutcome::Redirected:
            cause = QStringLiteral(
                        "反馈地址回答的是重定向（状态码 %1），指向 %2，"
                        "建议没有送达。")
                        .arg(result.status)
                        .arg(ShownAddress(result.location));
            break;
        case SuggestionOutcome::TooManyRedirects:
            cause = QStringLiteral(
                        "反馈地址一再重定向，%1 次后仍未结束（最后指向 %2），"
                        "建议没有送达。")
                        .arg(kFormPostMaxRedirects)
                        .arg(ShownAddress(result.location));
            break;
        case SuggestionOutcome::ErrorStatus:
            cause = QStringLiteral("反馈服务器返回了错误（状态码 %1），建议没有送达。")
                        .arg(result.status);
            break;
        case SuggestionOutcome::EmptyAnswer:
            cause = QStringLiteral("反馈服务器的回答是空的，无法确认建议已经送达。");
            break;
        case SuggestionOutcome::NoConnection:
            cause = QStringLiteral("无法连接到反馈服务器，建议没有送达。请检查网络连接。");
            break;
        case SuggestionOutcome::NameNotResolved:
            cause = QStringLiteral(
                "找不到反馈服务器：它的域名无法解析，建议没有送达。请检查网络连接。");
            break;
        case SuggestionOutcome::TimedOut:
            cause = QStringLiteral("反馈服务器 90 秒内没有回答，建议可能没有送达。");
            break;
        case SuggestionOutcome::ConnectionLost:
            cause = QStringLiteral("反馈服务器没有回答就断开了连接，建议可能没有送达。");
            break;
        case SuggestionOutcome::NotSent:
        case SuggestionOutcome::Delivered:
        case SuggestionOutcome::Abandoned:
            cause = QStringLiteral("建议没能发出。");
            break;
    }
    return cause +
           QStringLiteral("\n\n您填写的内容已保留：再点一次“建议”，按两次回车即可重新发送。");
}

}  // namespace

std::string_view FeedbackUrl() {
    const std::string &url = FeedbackUrlOverride();
    return url.empty() ? std::string_view(VIEWER_FEEDBACK_URL) : std::string_view(url);
}

void OverrideFeedbackUrlForTesting(std::string url) {
    FeedbackUrlOverride() = std::move(url);
}

void ForgetKeptSuggestionForTesting() {
    Kept().reset();
}

std::string SuggestionBody(std::string_view contact, std::string_view problem) {
    return JoinTexts(std::string_view("title="), contact, std::string_view("&content="), problem);
}

void SendSuggestion(const AskText &ask, QWidget *owner) {
    WatchApplicationExit();
    const QPointer<QWidget> window(owner);
    const QuitWatch quit;
    // A suggestion that did not arrive comes back, ready to be confirmed as it stands.
    KeptTexts texts = Kept().value_or(KeptTexts{});
    if (!ask(kProblemCaption, texts.problem))
        return;
    if (!ask(kContactCaption, texts.contact))
        return;
    SuggestionResult result;
    {
        const std::string body = SuggestionBody(texts.contact, texts.problem);
        result = PostWhileDispatching(FeedbackUrl(), body);
    }
    if (result.outcome == SuggestionOutcome::Abandoned)
        return;
    if (result.outcome == SuggestionOutcome::Delivered) {
        // Only these texts are done with: another suggestion's, kept meanwhile, stay.
        if (Kept() == texts)
            Kept().reset();
    } else {
        Kept() = texts;
    }
    QCoreApplication::processEvents();
    // Nobody is left to tell once the window is gone or closed.
    if (quit.quitting() || (owner != nullptr && (window.isNull() || !window->isVisible())))
        return;
    if (result.outcome == SuggestionOutcome::Delivered)
        ShowThanksBox(window);
    else
        ShowFailureBox(window, FailureText(result));
}

}  // namespace viewer
