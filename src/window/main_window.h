#pragma once

#include <QKeySequence>
#include <QWidget>
#include <array>

#include "app/start_window.h"
#include "window/main_window_layout.h"

class QPushButton;
class QShortcut;

namespace viewer {

class DownloadStrip;
class FindBar;
class StartWaiting;
class WebView;
class WindowFrame;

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
    void EndWaitingAtStart() override;
    bool WantsStartAnswer() const override;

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
    // The window manager asked for a close, which Qt drops while a box is open over the window:
    // the boxes close as cancelled and the close goes on (close_boxes.h).
    void closeOverBoxes();

    WebView *m_view = nullptr;
    FindBar *m_findBar = nullptr;
    DownloadStrip *m_downloads = nullptr;
    std::array<QPushButton *, 5> m_buttons{};
    WindowFrame *m_windowFrame = nullptr;
    StartWaiting *m_startWaiting = nullptr;
    bool m_closed = false;
    // The window's one Esc; enabled only while escapeTask() names something, so that a page
    // gets the key otherwise.
    QShortcut *m_escape = nullptr;
};

}  // namespace viewer
