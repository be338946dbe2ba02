#pragma once

#include <QKeySequence>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWebEnginePage>
#include <QWidget>
#include <array>

#include "app/start_window.h"
#include "window/main_window_layout.h"

class QPushButton;
class QShortcut;

namespace viewer {

class DownloadStrip;
class FindBar;
class WebView;

// MainWindow: the web view 超文本浏览框1 and the column of five buttons.
class MainWindow : public QWidget, public StartWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    WebView &view() const { return *m_view; }
    BrowserView &threadView() override;
    bool isClosed() const override { return m_closed; }
    void ShowAtStart() override;
    void ShowWaitingAtStart() override;
    bool EndWaitingAtStart() override;

    // The size-changed handler; also run once before the window is first shown.
    void LayOutMainWindow();
    void ApplyLayout(const MainWindowLayout &layout);
    // Shows the window at its outer size, centred on its screen and inside its available area.
    void ShowCentred();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPushButton *addButton(const char *name, const QString &caption, const QString &what,
                           const QKeySequence &key);
    // The find field and the download strip, over the bottom of the view.
    void placeOverlays();
    // What Esc does now, the first of these that has something to do.
    enum class EscapeTask { None, CloseFind, StopLoad, EndWaiting, DismissDownloads };
    EscapeTask escapeTask() const;
    void bindEscape();
    void updateEscape();
    void escape();
    // The reader acts while the start-up still looks for the newest thread: the look-up ends.
    void takeOverFromStart();
    // Esc on the waiting page: the look-up ends, and the page says that it stopped.
    void stopWaiting();
    bool filterPageAction(QWebEnginePage::WebAction action);
    void keepNormalSize();
    QMargins currentFrame() const;
    void fitFrameToMargins();

    WebView *m_view = nullptr;
    FindBar *m_findBar = nullptr;
    DownloadStrip *m_downloads = nullptr;
    std::array<QPushButton *, 5> m_buttons{};
    // The outer size in the normal state, the frame around it in device pixels as last seen in
    // that state, and the client size that the two give.
    QSize m_outerSize = kMainWindowFrameSize;
    QMargins m_frame;
    QSize m_normalClientSize;
    bool m_closed = false;
    // Shown before the start-up's look-up has ended, which goes on until the reader acts.
    bool m_waitingAtStart = false;
    bool m_readerTookOver = false;
    // The window's one Esc; enabled only while escapeTask() names something, so that a page
    // gets the key otherwise.
    QShortcut *m_escape = nullptr;
};

}  // namespace viewer
