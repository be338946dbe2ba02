#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "files/place_file.h"

class QLabel;
class QPushButton;
class QWebEngineDownloadRequest;

namespace viewer {

class FileMove;

// One download in the strip, from the reader's answer to its end: it owns the request, shows its
// progress, moves the finished file from the staging folder to the reader's place for it, and
// has one button that cancels it while it runs and opens its folder once it is saved.
class DownloadLine : public QWidget {
    Q_OBJECT

public:
    enum class Stage { Running, Placing, Saved, Failed };

    // `target` is where the reader chose to save it.
    DownloadLine(QWebEngineDownloadRequest &download, const QString &target,
                 QWidget *parent = nullptr);
    ~DownloadLine() override;

    Stage stage() const { return m_stage; }
    // Saved or failed: the line only tells how it ended.
    bool IsFinished() const { return m_stage == Stage::Saved || m_stage == Stage::Failed; }
    // The window is closing: the transfer is cancelled and its part removed, a move stopped.
    void Cancel();

    // Cancels a transfer that still runs and removes what it left in the staging folder.
    static void DropTransfer(QWebEngineDownloadRequest &download);

    // The line's height in the strip.
    static constexpr int kHeight = 30;

Q_SIGNALS:
    // The line is saved or failed.
    void finished();
    // The line has nothing more to show: cancelled, stopped, or finished a while ago.
    void leaving();

private:
    void update();
    void onButton();
    void place();
    void onPlaced(PlaceResult result);
    void finish(Stage stage, const QString &status);
    void leave();

    QPointer<QWebEngineDownloadRequest> m_download;
    // Where the engine puts the file, in the staging folder.
    QString m_staged;
    QString m_target;
    Stage m_stage = Stage::Running;
    FileMove *m_move = nullptr;
    bool m_left = false;
    QLabel *m_status = nullptr;
    QPushButton *m_button = nullptr;
};

}  // namespace viewer
