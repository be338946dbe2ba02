#include "window/assistive_clients.h"

#include <QGuiApplication>
#include <QTimer>

#ifdef VIEWER_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#endif

namespace viewer {

namespace {

#ifdef VIEWER_HAVE_QTDBUS
// The accessibility bus's launcher, on the session bus, and the flags that assistive clients set
// there: Orca sets ScreenReaderEnabled, the desktop's accessibility switch sets IsEnabled.
const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kStatusReplyTimeoutMs = 5000;

// Qt speaks AT-SPI on these platforms only; the offscreen platform has no desktop to ask.
bool PlatformSpeaksAtSpi() {
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(u"xcb") || platform.startsWith(u"wayland");
}
#endif

}  // namespace

void AssistiveClients::PrepareEngine() {
#ifdef VIEWER_HAVE_QTDBUS
    if (!PlatformSpeaksAtSpi())
        return;
    // Values that the user set, 0 included, are theirs.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // Qt's bridge reads the bus's flags once, when it starts, and never again: it goes on wherever
    // there is an accessibility bus, so that a reader who starts later finds the window. With no
    // client on that bus it only answers questions; the engine's tree stays off all the same.
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
#endif
}

AssistiveClients::AssistiveClients(QObject *parent) : QObject(parent) {
#ifdef VIEWER_HAVE_QTDBUS
    if (!PlatformSpeaksAtSpi())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_watching = true;
    QAccessible::installActivationObserver(this);
    // A launcher that starts after the program, and the flags as clients come and go.
    auto *launcher =
        new QDBusServiceWatcher(kBusService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(launcher, &QDBusServiceWatcher::serviceRegistered, this, &AssistiveClients::readStatus);
    bus.connect(kBusService, kBusPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"),
                this, SLOT(statusChanged(QString, QVariantMap, QStringList)));
    // On X11 Qt counts the accessibility bus as a reader: the engine may have switched its tree
    // on for nobody. Off until the bus says that someone reads.
    if (QAccessible::isActive())
        tellEngine();
    readStatus();
#endif
}

AssistiveClients::~AssistiveClients() {
    if (m_watching)
        QAccessible::removeActivationObserver(this);
}

void AssistiveClients::readStatus() {
#ifdef VIEWER_HAVE_QTDBUS
    QDBusMessage request = QDBusMessage::createMethodCall(
        kBusService, kBusPath, kPropertiesInterface, QStringLiteral("GetAll"));
    request << kStatusInterface;
    // Asking must not start a launcher that the desktop does not run.
    request.setAutoStartService(false);
    auto *reply = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(request, kStatusReplyTimeoutMs), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QVariantMap> status = *call;
        // No launcher: no client can read us, and nothing changes.
        if (status.isError())
            return;
        const QVariantMap flags = status.value();
        setActive(flags.value(QStringLiteral("IsEnabled")).toBool() ||
                  flags.value(QStringLiteral("ScreenReaderEnabled")).toBool());
    });
#endif
}

void AssistiveClients::statusChanged(const QString &interface, const QVariantMap &,
                                     const QStringList &) {
#ifdef VIEWER_HAVE_QTDBUS
    if (interface == kStatusInterface)
        readStatus();
#else
    Q_UNUSED(interface);
#endif
}

void AssistiveClients::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    tellEngine();
    Q_EMIT activeChanged(active);
}

void AssistiveClients::tellEngine() {
    // Reaches the activation observers only, the engine's among them; Qt's own bridge keeps its
    // state.
    m_telling = true;
    QAccessible::setActive(m_active);
    m_telling = false;
}

void AssistiveClients::accessibilityActiveChanged(bool active) {
    // Qt's bridge switched the engine too, from its own idea of the desktop: from the event loop,
    // the engine gets the bus's word again.
    if (m_telling || active == m_active)
        return;
    QTimer::singleShot(0, this, &AssistiveClients::tellEngine);
}

}  // namespace viewer
