#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <optional>

namespace viewer {

// Follows how each main-frame request of a page is sent, a redirect's included, and so knows
// whether the document on screen answers a form's POST: a reload of it would post the form
// again. The mark belongs to the document that a navigation commits, never to a request that
// was stopped or that never became a document.
class PostAnswers : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // The top frame has a new document at `url`: it answers a POST when the last main-frame
    // request went there by POST.
    void DocumentCommitted(const QUrl &url);
    // The document on screen is not one that a form's POST brought (an error page of the engine).
    void DocumentReplaced() { m_onScreenPost = false; }
    // Whether the document on screen answers a form's POST.
    bool ShowsPostAnswer() const { return m_onScreenPost; }

private:
    struct Request {
        QUrl url;
        bool post = false;
    };
    void note(const QUrl &url, bool post);

    std::optional<Request> m_lastRequest;
    bool m_onScreenPost = false;
};

}  // namespace viewer
