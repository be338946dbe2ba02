#pragma once

#include <QSet>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace viewer {

// Follows how each main-frame request of a page is sent, a redirect's included, and so knows
// which addresses answer a form's POST: a reload of those would post the form again.
class PostAnswers : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
    // Whether the last main-frame request for `url` (its fragment aside) was a POST.
    bool IsPostAnswer(const QUrl &url) const;

private:
    void note(const QUrl &url, bool post);

    QSet<QUrl> m_postedUrls;
};

}  // namespace viewer
