#include "window/post_answers.h"

#include <QWebEngineUrlRequestInfo>

namespace viewer {

namespace {

QUrl WithoutFragment(const QUrl &url) {
    return url.adjusted(QUrl::RemoveFragment);
}

}  // namespace

void PostAnswers::interceptRequest(QWebEngineUrlRequestInfo &info) {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return;
    // Qt 6 asks on the page's thread; should a version ask from another, the note still
    // reaches the page there.
    QMetaObject::invokeMethod(this, [this, url = info.requestUrl(),
                                     post = info.requestMethod() == "POST"] { note(url, post); });
}

void PostAnswers::note(const QUrl &url, bool post) {
    m_lastRequest = Request{WithoutFragment(url), post};
}

void PostAnswers::DocumentCommitted(const QUrl &url) {
    // A document that no request of ours brought (the program's own pages) answers no POST.
    m_onScreenPost =
        m_lastRequest && m_lastRequest->post && m_lastRequest->url == WithoutFragment(url);
    m_lastRequest.reset();
}

}  // namespace viewer
