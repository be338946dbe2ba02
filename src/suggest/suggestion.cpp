#include "suggest/suggestion.h"

#include <QCoreApplication>
#include <QEvent>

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

// The failure box's text in the code page: the cause, then that the texts wait for a resend.
std::string FailureText(const SuggestionResult &result) {
    std::string cause;
    switch (result.outcome) {
        case SuggestionOutcome::ErrorStatus:
            // "反馈服务器返回了错误（状态码 N），建议没有送达。"
            cause = JoinTexts(
                std::string_view("\xb7\xb4\xc0\xa1\xb7\xfe\xce\xf1\xc6\xf7\xb7\xb5\xbb\xd8"
                                 "\xc1\xcb\xb4\xed\xce\xf3\xa3\xa8\xd7\xb4\xcc\xac\xc2\xeb "),
                std::to_string(result.status),
                std::string_view("\xa3\xa9\xa3\xac\xbd\xa8\xd2\xe9\xc3\xbb\xd3\xd0\xcb\xcd"
                                 "\xb4\xef\xa1\xa3"));
            break;
        case SuggestionOutcome::EmptyAnswer:
            // "反馈服务器的回答是空的，无法确认建议已经送达。"
            cause =
                "\xb7\xb4\xc0\xa1\xb7\xfe\xce\xf1\xc6\xf7\xb5\xc4\xbb\xd8\xb4\xf0\xca\xc7\xbf\xd5"
                "\xb5"
                "\xc4\xa3\xac\xce\xde\xb7\xa8\xc8\xb7\xc8\xcf\xbd\xa8\xd2\xe9\xd2\xd1\xbe\xad\xcb"
                "\xcd"
                "\xb4\xef\xa1\xa3";
            break;
        case SuggestionOutcome::NoConnection:
            // "无法连接到反馈服务器，建议没有送达。请检查网络连接。"
            cause =
                "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3\xb5\xbd\xb7\xb4\xc0\xa1\xb7\xfe\xce\xf1\xc6\xf7"
                "\xa3"
                "\xac\xbd\xa8\xd2\xe9\xc3\xbb\xd3\xd0\xcb\xcd\xb4\xef\xa1\xa3\xc7\xeb\xbc\xec\xb2"
                "\xe9"
                "\xcd\xf8\xc2\xe7\xc1\xac\xbd\xd3\xa1\xa3";
            break;
        case SuggestionOutcome::NameNotResolved:
            // "找不到反馈服务器：它的域名无法解析，建议没有送达。请检查网络连接。"
            cause =
                "\xd5\xd2\xb2\xbb\xb5\xbd\xb7\xb4\xc0\xa1\xb7\xfe\xce\xf1\xc6\xf7\xa3\xba\xcb\xfc"
                "\xb5"
                "\xc4\xd3\xf2\xc3\xfb\xce\xde\xb7\xa8\xbd\xe2\xce\xf6\xa3\xac\xbd\xa8\xd2\xe9\xc3"
                "\xbb"
                "\xd3\xd0\xcb\xcd\xb4\xef\xa1\xa3\xc7\xeb\xbc\xec\xb2\xe9\xcd\xf8\xc2\xe7\xc1\xac"
                "\xbd"
                "\xd3\xa1\xa3";
            break;
        case SuggestionOutcome::TimedOut:
            // "反馈服务器 90 秒内没有回答，建议可能没有送达。"
            cause =
                "\xb7\xb4\xc0\xa1\xb7\xfe\xce\xf1\xc6\xf7 90 "
                "\xc3\xeb\xc4\xda\xc3\xbb\xd3\xd0\xbb\xd8"
                "\xb4\xf0\xa3\xac\xbd\xa8\xd2\xe9\xbf\xc9\xc4\xdc\xc3\xbb\xd3\xd0\xcb\xcd\xb4\xef"
                "\xa1"
                "\xa3";
            break;
        case SuggestionOutcome::ConnectionLost:
            // "反馈服务器没有回答就断开了连接，建议可能没有送达。"
            cause =
                "\xb7\xb4\xc0\xa1\xb7\xfe\xce\xf1\xc6\xf7\xc3\xbb\xd3\xd0\xbb\xd8\xb4\xf0\xbe\xcd"
                "\xb6"
                "\xcf\xbf\xaa\xc1\xcb\xc1\xac\xbd\xd3\xa3\xac\xbd\xa8\xd2\xe9\xbf\xc9\xc4\xdc\xc3"
                "\xbb"
                "\xd3\xd0\xcb\xcd\xb4\xef\xa1\xa3";
            break;
        case SuggestionOutcome::NotSent:
        case SuggestionOutcome::Delivered:
        case SuggestionOutcome::Abandoned:
            // "建议没能发出。"
            cause = "\xbd\xa8\xd2\xe9\xc3\xbb\xc4\xdc\xb7\xa2\xb3\xf6\xa1\xa3";
            break;
    }
    // "\n\n您填写的内容已保留：再点一次“建议”，按两次回车即可重新发送。"
    return JoinTexts(
        cause, std::string_view("\n\n\xc4\xfa\xcc\xee\xd0\xb4\xb5\xc4\xc4\xda\xc8\xdd\xd2\xd1\xb1"
                                "\xa3\xc1\xf4\xa3\xba\xd4\xd9\xb5\xe3\xd2\xbb\xb4\xce\xa1\xb0\xbd"
                                "\xa8\xd2\xe9\xa1\xb1\xa3\xac\xb0\xb4\xc1\xbd\xb4\xce\xbb\xd8\xb3"
                                "\xb5\xbc\xb4\xbf\xc9\xd6\xd8\xd0\xc2\xb7\xa2\xcb\xcd\xa1\xa3"));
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

void SendSuggestion(const AskText &ask) {
    WatchApplicationExit();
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
    if (quit.quitting())
        return;
    if (result.outcome == SuggestionOutcome::Delivered)
        ShowThanksBox();
    else
        ShowFailureBox(FailureText(result));
}

}  // namespace viewer
