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

bool PostAnswers::IsPostAnswer(const QUrl &url) const {
    return m_postedUrls.contains(WithoutFragment(url));
}

void PostAnswers::note(const QUrl &url, bool post) {
    if (post)
        m_postedUrls.insert(WithoutFragment(url));
    else
        m_postedUrls.remove(WithoutFragment(url));
}

}  // namespace viewer
