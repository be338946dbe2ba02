/*
 * Refuses every request a page makes for more than showing itself, each through a handler
 * connected to the page's own signal. The page is also each connection's context object, so every
 * handler is disconnected when the page goes. Which permission signal is used, and whether the
 * quota request exists at all, depends on the Qt version the code is built against.
 */
#include "window/page_permissions.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <QWebEngineQuotaRequest>
#endif
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace viewer {

void RefusePageRequests(QWebEnginePage &page) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // The permission arrives as its own object, and deny() answers the engine for that one
    // request.
    QObject::connect(&page, &QWebEnginePage::permissionRequested, &page,
                     [](QWebEnginePermission permission) { permission.deny(); });
#else
    // The older API has no request object: the denial is set on the page for the asking origin and
    // feature. The lambda captures the page by reference, which lasts exactly as long as the
    // connection, since the page is also its context.
    QObject::connect(&page, &QWebEnginePage::featurePermissionRequested, &page,
                     [&page](const QUrl &securityOrigin, QWebEnginePage::Feature feature) {
                         page.setFeaturePermission(securityOrigin, feature,
                                                   QWebEnginePage::PermissionDeniedByUser);
                     });
#endif
    QObject::connect(&page, &QWebEnginePage::certificateError, &page,
                     [](const QWebEngineCertificateError &error) {
                         // rejectCertificate() is not a const member, while the signal hands over
                         // a const reference; hence the local copy.
                         QWebEngineCertificateError refused = error;
                         refused.rejectCertificate();
                     });
    // An empty QAuthenticator, with no user and no password, gives the engine no credentials to
    // send, so the log-in is not answered.
    QObject::connect(
        &page, &QWebEnginePage::authenticationRequired, &page,
        [](const QUrl &, QAuthenticator *authenticator) { *authenticator = QAuthenticator(); });
    // The proxy's log-in is left empty in the same way; the realm argument is not needed.
    QObject::connect(&page, &QWebEnginePage::proxyAuthenticationRequired, &page,
                     [](const QUrl &, QAuthenticator *authenticator, const QString &) {
                         *authenticator = QAuthenticator();
                     });
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // From 6.5 on the engine has no host quota left to ask for.
    QObject::connect(&page, &QWebEnginePage::quotaRequested, &page,
                     [](QWebEngineQuotaRequest request) { request.reject(); });
#endif
    // Protocol handler, file system and full-screen requests are each turned down by reject(), so
    // none is left waiting for an answer.
    QObject::connect(&page, &QWebEnginePage::registerProtocolHandlerRequested, &page,
                     [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    QObject::connect(&page, &QWebEnginePage::fileSystemAccessRequested, &page,
                     [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    QObject::connect(&page, &QWebEnginePage::fullScreenRequested, &page,
                     [](QWebEngineFullScreenRequest request) { request.reject(); });
}

}  // namespace viewer
