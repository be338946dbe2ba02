#pragma once

// What the tests that drive the program's window with real clicks and keys share: the demo forum
// on the build's port, the window, active, the documents it made ready, and the steps that a
// reader takes there. Every wait is bounded by kWindowWaitMs.

#include <QAction>
#include <QObject>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "demo_forum.h"
#include "event_wait.h"
#include "window/main_window.h"
#include "window/web_view.h"
#include "x11_window.h"

namespace viewer {

// Page loads and key round trips on a slow, shared machine.
inline constexpr int kWindowWaitMs = 15000;

class ForumWindowTest : public QObject {
protected:
    explicit ForumWindowTest(demo::ForumOptions forum = {}) : m_forum(std::move(forum)) {}

    // For initTestCase: the forum on the build's port, then the window, active, once it has
    // made `first` ready (the forum's newest thread). Skips when the build names another forum.
    void openForumWindow(const std::string &first) {
        const std::uint16_t port = LocalForumPort();
        if (port == 0)
            QSKIP("the program is built for another forum");
        QVERIFY2(m_forum.start(port), "the build's forum port is taken");
        m_window = OpenActiveMainWindow(m_ready, kWindowWaitMs);
        QVERIFY(m_window);
        QVERIFY(waitForReady(first, 0));
    }
    // For cleanupTestCase.
    void closeForumWindow() {
        m_window.reset();
        m_forum.stop();
    }

    bool xdotool(const QStringList &arguments) { return RunXdotool(arguments, kWindowWaitMs); }
    bool keys(const QString &names) { return PressKeys(names, 40, kWindowWaitMs); }
    bool moveTo(QPoint global) {
        return xdotool({QStringLiteral("mousemove"), QString::number(global.x()),
                        QString::number(global.y())});
    }
    bool clickAt(QPoint global) {
        return moveTo(global) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Clicks the middle of the window's button of that object name.
    bool clickButton(const char *name) {
        const auto *button = m_window->findChild<QPushButton *>(QString::fromUtf8(name));
        return button != nullptr && clickAt(button->mapToGlobal(button->rect().center()));
    }
    // The middle of the first element that `selector` finds in the page, scrolled into view, on
    // the screen.
    std::optional<QPoint> placeOf(const QString &selector) {
        const QVariant where = evaluate(
            QStringLiteral(
                "(function () { var e = document.querySelector('%1');"
                "  if (!e) return [];"
                "  e.scrollIntoView({block: 'center', inline: 'center'});"
                "  var r = e.getBoundingClientRect();"
                "  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
                "})()")
                .arg(selector));
        if (where.toList().size() != 2)
            return std::nullopt;
        // Page pixels are the view's pixels at the design's zoom, which these tests keep.
        const QPoint inView(where.toList()[0].toInt(), where.toList()[1].toInt());
        return m_window->view().mapToGlobal(inView);
    }
    // Opens `address` in the view and waits until it has loaded and been painted; the page
    // takes the keys and the pointer's clicks from then on.
    bool openPage(const std::string &address) {
        const std::size_t from = m_ready.size();
        m_window->view().Navigate(address);
        if (!waitForReady(address, from))
            return false;
        m_window->view().setFocus(Qt::MouseFocusReason);
        return viewer::WaitFor(
                   [&] {
                       return !m_window->view().page()->action(QWebEnginePage::Stop)->isEnabled();
                   },
                   kWindowWaitMs) &&
               waitForPaint();
    }
    // A click where a reader would click: on the page once it is on screen.
    bool clickInPage(const QString &selector) {
        waitForPaint();
        const std::optional<QPoint> at = placeOf(selector);
        return at && clickAt(*at);
    }
    // Whether the document in the view has been painted on screen. Until then the engine keeps
    // the page before it on screen and drops the clicks and keys meant for the new one, and on a
    // busy machine that lasts well past the end of the load. The first contentful paint's time
    // is known once its frame has been shown.
    bool waitForPaint() {
        return viewer::WaitFor(
            [&] {
                return evaluate(QStringLiteral(
                                    "performance.getEntriesByType('paint').some(function (e) {"
                                    "  return e.name === 'first-contentful-paint'; })"))
                    .toBool();
            },
            kWindowWaitMs);
    }

    // Whether the forum gets a request for `target` after the first `skip`, while the engine,
    // which runs on this thread, goes on.
    bool asked(const std::string &target, std::size_t skip) {
        return viewer::WaitFor(
            [&] { return m_forum.waitForRequest(target, std::chrono::milliseconds(0), skip); },
            kWindowWaitMs);
    }
    bool everAsked(const std::string &target, std::size_t skip = 0) const {
        return m_forum.waitForRequest(target, std::chrono::milliseconds(0), skip);
    }
    bool waitForReady(const std::string &address, std::size_t from, int ms = kWindowWaitMs) {
        return m_ready.waitFor(address, from, ms);
    }
    QVariant evaluate(const QString &script) {
        return Evaluate(m_window->view(), script, kWindowWaitMs);
    }

    demo::DemoForum m_forum;
    ReadyLog m_ready;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace viewer
