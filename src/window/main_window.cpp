#include "window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QWebEnginePage>
#include <QWindow>

#include "http/page_fetcher.h"
#include "navigation/thread_navigator.h"
#include "suggest/suggestion.h"
#include "text/text.h"
#include "window/browser_keys.h"
#include "window/close_boxes.h"
#include "window/download_strip.h"
#include "window/find_bar.h"
#include "window/input_box.h"
#include "window/page_action_filter.h"
#include "window/page_close.h"
#include "window/start_waiting.h"
#include "window/web_page.h"
#include "window/web_view.h"
#include "window/window_frame.h"
#include "window/window_manager.h"

namespace viewer {

namespace {

constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 24;

// The program's icon, built into the binary for window managers and task bars that do not read
// desktop entries.
QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1/" VIEWER_APP_ID ".png").arg(size),
                     QSize(size, size));
    return icon;
}

}  // namespace

// The frame is fixed but can be minimised and maximised. X11 window managers learn sizes only
// from WM_NORMAL_HINTS (min/max size; min == max makes most of them drop the maximise button),
// and Qt writes the Motif hints itself from the window flags. No portable hint says "fixed but
// maximisable", so the window keeps its flags resizable and snaps a dragged normal-state size
// back to its own.
MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("翎澜看帖工具  ") + FromCodePage(ForumBaseUrl()));
    setWindowIcon(ProgramIcon());

    m_view = new WebView(this);
    m_view->setObjectName(QStringLiteral("超文本浏览框1"));
    m_view->setAccessibleName(QStringLiteral("帖子页面"));
    m_view->setAccessibleDescription(QStringLiteral("正在看的帖子或列表（F6 回到这里）"));
    m_view->setGeometry(0, 0, 888, 400);
    connect(m_view, &WebView::documentReady, this, [this] { TrackThreadAddress(*m_view); });
    connect(m_view, &WebView::loadStopped, this, [this] { TrackStoppedLoad(*m_view); });
    // The answer is always no, and the page refuses the window either way.
    connect(m_view, &WebView::aboutToOpenNewWindow, this, [this] { KeepNewWindowInView(*m_view); });

    // After the view, which stays the window's first child.
    m_startWaiting = new StartWaiting(this);

    // Keys that neither a browser nor a page's text field uses: Alt with the page keys, as the
    // browsers' Alt+Home goes to the home page, Ctrl+L for "go to", and Chrome's feedback key.
    m_buttons[0] = addButton("按钮14", QStringLiteral("上一页"), QStringLiteral("打开上一个帖子"),
                             QKeySequence(Qt::ALT | Qt::Key_PageUp));
    m_buttons[1] = addButton("按钮13", QStringLiteral("下一页"), QStringLiteral("打开下一个帖子"),
                             QKeySequence(Qt::ALT | Qt::Key_PageDown));
    m_buttons[2] =
        addButton("按钮12", QStringLiteral("最新贴"), QStringLiteral("打开最新发表的帖子列表"),
                  QKeySequence(Qt::ALT | Qt::Key_Home));
    m_buttons[3] = addButton("按钮15", QStringLiteral("跳转"), QStringLiteral("输入帖子编号并打开"),
                             QKeySequence(Qt::CTRL | Qt::Key_L));
    m_buttons[4] = addButton("按钮1", QStringLiteral("建议"), QStringLiteral("发送意见和建议"),
                             QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_I));
    // A reader goes round by Tab: the page, then the buttons from top to bottom, and back.
    QWidget::setTabOrder(m_view, m_buttons[0]);
    for (std::size_t i = 1; i < m_buttons.size(); ++i)
        QWidget::setTabOrder(m_buttons[i - 1], m_buttons[i]);
    const std::array<int, 5> designTops = {0, 25, 52, 79, 105};
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(890, designTops[i], kButtonWidth, kButtonHeight);

    // Only what moves the view takes it over from the start-up; 建议, or a jump box that is
    // cancelled, leaves the look-up running.
    for (QPushButton *step : {m_buttons[0], m_buttons[1], m_buttons[2]})
        connect(step, &QPushButton::clicked, m_startWaiting, &StartWaiting::TakeOver);
    connect(m_buttons[0], &QPushButton::clicked, this, [this] { ShowPreviousThread(*m_view); });
    connect(m_buttons[1], &QPushButton::clicked, this, [this] { ShowNextThread(*m_view); });
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { ShowNewestList(*m_view); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] {
        JumpToThread(*m_view, [this, ask = InputBoxAsker(this)](std::string_view caption,
                                                                std::string &answer) {
            const bool confirmed = ask(caption, answer);
            if (confirmed)
                m_startWaiting->TakeOver();
            return confirmed;
        });
    });
    connect(m_buttons[4], &QPushButton::clicked, this,
            [this] { SendSuggestion(InputBoxAsker(this), this); });

    m_findBar = new FindBar(*m_view->page(), *m_view, this);
    InstallBrowserKeys(*this, *m_view, *m_findBar);
    m_downloads = new DownloadStrip(*m_view->profile(), this);
    connect(m_downloads, &DownloadStrip::linesChanged, this, &MainWindow::placeOverlays);
    connect(m_view->webPage(), &WebPage::readerActed, m_downloads, &DownloadStrip::ReaderActed);
    connect(m_view, &WebView::newWindowOffered, m_downloads, &DownloadStrip::OfferWindow);
    // 打开 follows the window as the reader's own click would have.
    connect(m_downloads, &DownloadStrip::windowOpened, this, [this](const QString &address) {
        if (m_view->MayLeave())
            m_view->SetUrl(ToCodePage(address));
    });
    connect(m_findBar, &FindBar::visibilityChanged, this, &MainWindow::placeOverlays);
    bindEscape();
    m_view->webPage()->setActionFilter([this](QWebEnginePage::WebAction action) {
        return FilterPageAction(action, *m_view, *m_startWaiting);
    });

    m_windowFrame = new WindowFrame(*this, kMainWindowFrameSize);
    if (const QWindow *handle = windowHandle())
        WatchCloseRequests(*handle, *this, [this] { closeOverBoxes(); });
}

MainWindow::~MainWindow() {
    // QWidget's destructor hides the children when this part of the window is gone already: what
    // the find field and the download strip then report must not reach the window's own code.
    disconnect(m_findBar, nullptr, nullptr, nullptr);
    disconnect(m_downloads, nullptr, nullptr, nullptr);
    // Nor what the view's stop action reports while the view goes.
    delete m_escape;
    m_escape = nullptr;
}

QPushButton *MainWindow::addButton(const char *name, const QString &caption, const QString &what,
                                   const QKeySequence &key) {
    auto *button = new QPushButton(caption, this);
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoDefault(false);
    // As on a browser's toolbar: Tab reaches the button, and a click leaves the keyboard where it
    // was, in the page, so that Space and the arrows read on rather than press the button again.
    button->setFocusPolicy(Qt::TabFocus);
    // The key clicks the button, so it runs the very handler that a click runs.
    button->setShortcut(key);
    button->setToolTip(QStringLiteral("%1（快捷键 %2）").arg(what, key.toString()));
    button->setAccessibleName(caption);
    button->setAccessibleDescription(what);
    return button;
}

BrowserView &MainWindow::threadView() {
    return *m_view;
}

void MainWindow::ShowAtStart() {
    if (isVisible())
        return;
    LayOutMainWindow();
    ShowCentred();
}

void MainWindow::ShowWaitingAtStart() {
    m_view->ShowWaitingPage();
    m_startWaiting->Begin();
    ShowAtStart();
}

void MainWindow::EndWaitingAtStart() {
    m_startWaiting->End();
}

bool MainWindow::WantsStartAnswer() const {
    return !m_startWaiting->ReaderTookOver() && !m_closed;
}

void MainWindow::ShowCentred() {
    m_windowFrame->ShowCentred();
}

void MainWindow::LayOutMainWindow() {
    // A minimised window has no client area; restoring lays the controls out again.
    const QSize client = isMinimized() ? QSize(0, 0) : size();
    ApplyLayout(ComputeMainWindowLayout(client.width(), client.height()));
}

void MainWindow::ApplyLayout(const MainWindowLayout &layout) {
    m_view->setGeometry(layout.view);
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(layout.buttons[i]);
    placeOverlays();
}

void MainWindow::placeOverlays() {
    // Over the bottom of the view, which keeps its whole area underneath; the downloads above
    // the find field while it is open.
    if (m_findBar == nullptr)
        return;
    const QRect view = m_view->geometry();
    const int height = qMin(FindBar::BarHeight(), view.height());
    m_findBar->setGeometry(view.left(), view.bottom() + 1 - height, view.width(), height);
    m_findBar->raise();
    if (m_downloads == nullptr)
        return;
    const int bottom = m_findBar->isHidden() ? view.bottom() + 1 : m_findBar->geometry().top();
    const int stripHeight = qMin(m_downloads->StripHeight(view.height()), bottom - view.top());
    m_downloads->setGeometry(view.left(), bottom - stripHeight, view.width(), stripHeight);
    m_downloads->raise();
}

MainWindow::EscapeTask MainWindow::escapeTask() const {
    if (!m_findBar->isHidden())
        return EscapeTask::CloseFind;
    // The waiting page may count as loading still; the look-up is what Esc stops there.
    if (m_startWaiting->IsWaiting())
        return EscapeTask::EndWaiting;
    if (m_view->page()->action(QWebEnginePage::Stop)->isEnabled())
        return EscapeTask::StopLoad;
    if (m_downloads->HasFinishedLines())
        return EscapeTask::DismissDownloads;
    return EscapeTask::None;
}

void MainWindow::bindEscape() {
    // One shortcut that chooses: two enabled shortcuts on the same key are ambiguous to Qt, and
    // then neither acts. The find field's own Esc, while it has the focus, comes before this.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, &MainWindow::escape);
    connect(m_view->page()->action(QWebEnginePage::Stop), &QAction::changed, m_escape,
            [this] { updateEscape(); });
    connect(m_findBar, &FindBar::visibilityChanged, m_escape, [this] { updateEscape(); });
    connect(m_downloads, &DownloadStrip::linesChanged, m_escape, [this] { updateEscape(); });
    connect(m_startWaiting, &StartWaiting::waitingChanged, m_escape, [this] { updateEscape(); });
    updateEscape();
}

void MainWindow::updateEscape() {
    if (m_escape != nullptr)
        m_escape->setEnabled(escapeTask() != EscapeTask::None);
}

void MainWindow::escape() {
    switch (escapeTask()) {
        case EscapeTask::CloseFind:
            m_findBar->Close();
            break;
        case EscapeTask::StopLoad:
            m_view->page()->action(QWebEnginePage::Stop)->trigger();
            break;
        case EscapeTask::EndWaiting:
            StopWaiting(*m_view, *m_startWaiting);
            break;
        case EscapeTask::DismissDownloads:
            m_downloads->DismissFinished();
            break;
        case EscapeTask::None:
            break;
    }
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (m_closed) {
        event->accept();
        return;
    }
    // Bytes that could not be placed go only once the reader has said so.
    if (m_downloads->HoldsClose()) {
        event->ignore();
        return;
    }
    // Text typed into the page, and the page's own leave-warning, ask as when the page is left.
    if (!PageAgreesToClose(*m_view)) {
        event->ignore();
        return;
    }
    // A download under way would hold the end of the program until its time-out.
    m_closed = true;
    m_downloads->CancelAll();
    m_view->RefuseNavigation();
    StopRunningFetches();
    CloseBoxesOver(*this);
    event->accept();
}

void MainWindow::closeOverBoxes() {
    // Without a box, the close reached closeEvent already.
    if (m_closed || !isVisible() || QApplication::activeModalWidget() == nullptr)
        return;
    if (QWidget *question = CloseBoxesOver(*this)) {
        question->activateWindow();
        return;
    }
    close();
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    LayOutMainWindow();
    if (m_windowFrame != nullptr)
        m_windowFrame->WindowResized();
}

void MainWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Minimising and restoring change the client area without a resize of their own.
    LayOutMainWindow();
    if (m_windowFrame != nullptr)
        m_windowFrame->WindowStateChanged(
            static_cast<const QWindowStateChangeEvent *>(event)->oldState());
}

}  // namespace viewer
