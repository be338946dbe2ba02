#pragma once

#include <QAccessible>
#include <QObject>

namespace viewer {

// Keeps the web engine's accessibility tree in step with the desktop's assistive clients (a
// screen reader, a magnifier, anything that reads the AT-SPI tree).
//
// Chromium builds the page's tree only in its accessibility mode, which Qt WebEngine switches on
// and off from Qt's accessibility activation (QAccessible::setActive reaching the engine's
// activation observer). On Linux two things keep it off: Qt WebEngine 6.4 installs that observer
// only when QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set (later versions unless it is 0), and
// Qt's AT-SPI bridge reads the bus's flags once, when it starts, so a reader who starts later
// finds neither the window nor the page. On X11 Qt also counts the bare accessibility bus, which
// every desktop session runs, as a reader in later versions. So the tree is driven from here, from
// the bus's own flags, org.a11y.Status IsEnabled and ScreenReaderEnabled: read when the view is
// made and followed afterwards.
//
// Where the desktop has no accessibility bus (and on platforms other than Linux and the BSDs,
// where Qt follows the system's screen reader itself), nothing is changed.
class AssistiveClients : public QObject, public QAccessible::ActivationObserver {
    Q_OBJECT

public:
    // Lets the engine follow Qt's accessibility activation and keeps Qt's bridge up wherever
    // there is an accessibility bus. Runs before the first engine profile exists, which is when
    // the engine decides, and before Qt's bridge starts.
    static void PrepareEngine();

    // Starts following the desktop; once the engine runs.
    explicit AssistiveClients(QObject *parent = nullptr);
    ~AssistiveClients() override;

    // Whether an assistive client is active, as last read from the accessibility bus.
    bool Active() const { return m_active; }

Q_SIGNALS:
    void activeChanged(bool active);

private Q_SLOTS:
    void readStatus();
    void statusChanged(const QString &interface, const QVariantMap &changed,
                       const QStringList &invalidated);

private:
    void accessibilityActiveChanged(bool active) override;
    void setActive(bool active);
    void tellEngine();

    bool m_watching = false;
    bool m_active = false;
    bool m_telling = false;
};

}  // namespace viewer
