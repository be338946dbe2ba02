/*
 * Binds the browser keys of the main window to page actions, zoom steps, a focus move and calls on
 * the find bar. InstallBrowserKeys makes one window-wide QShortcut for each group of keys through
 * Bind. Each shortcut runs a lambda that holds references to the page, the view, the find bar or
 * the window, so these must live as long as the window's shortcuts. The zoom keys read the view's
 * current factor and pass it through SteppedZoomFactor, which walks the fixed ladder one level per
 * step.
 */
#include "window/browser_keys.h"

#include <QKeySequence>
#include <QList>
#include <QShortcut>
#include <algorithm>
#include <array>
#include <functional>

#include "window/find_bar.h"
#include "window/view_store.h"
#include "window/web_view.h"

namespace viewer {

namespace {

// Chromium's own ladder, so that the keys and the engine's Ctrl+wheel meet on the same levels.
constexpr std::array<double, 17> kZoomLevels = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8,
                                                0.9,  1.0,     1.1, 1.25,    1.5,  1.75,
                                                2.0,  2.5,     3.0, 4.0,     5.0};
// Factors closer than this to a level count as that level.
constexpr double kZoomTolerance = 0.005;

// The shortcut is a child of `window` and goes with it. Qt::WindowShortcut lets it fire wherever
// focus is inside that window. Because `window` is the connection's context, the lambda is dropped
// when the window is destroyed.
void Bind(QWidget &window, const QList<QKeySequence> &keys, const std::function<void()> &act) {
    auto *shortcut = new QShortcut(&window);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, act);
}

}  // namespace

// Each step looks for the first level past the factor, plus or minus the tolerance. Going up from
// 1.15 finds 1.25, and going up from 1.0 finds 1.1 because 1.0 itself is not above 1.005. Going
// down from 1.15 finds 1.1. Going up from 5.0 finds nothing, so the factor stays 5.0.
double SteppedZoomFactor(double current, int steps) {
    double factor = current;
    for (; steps > 0; --steps) {
        const auto above = std::find_if(kZoomLevels.begin(), kZoomLevels.end(), [&](double level) {
            return level > factor + kZoomTolerance;
        });
        // std::max keeps a factor that is already above the ladder, such as 6.0, rather than
        // pulling it down to 5.0; the std::min below does the same at the bottom.
        factor = above == kZoomLevels.end() ? std::max(factor, kZoomLevels.back()) : *above;
    }
    for (; steps < 0; ++steps) {
        const auto below =
            std::find_if(kZoomLevels.rbegin(), kZoomLevels.rend(),
                         [&](double level) { return level < factor - kZoomTolerance; });
        factor = below == kZoomLevels.rend() ? std::min(factor, kZoomLevels.front()) : *below;
    }
    return factor;
}

void InstallBrowserKeys(QWidget &window, WebView &view, FindBar &findBar) {
    QWebEnginePage &page = *view.page();
    // The reference is the page that the view has at install time, taken once and shared by all
    // four navigation bindings.
    const auto trigger = [&page](QWebEnginePage::WebAction action) {
        return [&page, action] { page.triggerAction(action); };
    };
    Bind(window, {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)},
         trigger(QWebEnginePage::Reload));
    Bind(window,
         {QKeySequence(Qt::SHIFT | Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
         trigger(QWebEnginePage::ReloadAndBypassCache));
    Bind(window, {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)},
         trigger(QWebEnginePage::Back));
    Bind(window, {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::Key_Forward)},
         trigger(QWebEnginePage::Forward));

    // Both sequences step up by one level from whatever factor the view has now, including a
    // factor left off the ladder by Ctrl+wheel.
    Bind(window, {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         [&view] { view.setZoomFactor(SteppedZoomFactor(view.zoomFactor(), 1)); });
    Bind(window, {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
         [&view] { view.setZoomFactor(SteppedZoomFactor(view.zoomFactor(), -1)); });
    Bind(window, {QKeySequence(Qt::CTRL | Qt::Key_0)}, [&view] { view.ResetZoom(); });

    // As in browsers, F6 takes the reader from the window's controls into the page.
    Bind(window, {QKeySequence(Qt::Key_F6)}, [&view] { view.setFocus(Qt::ShortcutFocusReason); });
    Bind(window, {QKeySequence(Qt::CTRL | Qt::Key_F)}, [&findBar] { findBar.Open(); });
    Bind(window, {QKeySequence(Qt::Key_F3)}, [&findBar] { findBar.FindNext(); });
    Bind(window, {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [&findBar] { findBar.FindPrevious(); });
    Bind(window, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)},
         [&window, &view] { AskToForgetStore(&window, view); });
}

}  // namespace viewer
