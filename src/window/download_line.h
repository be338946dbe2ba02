#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "files/place_file.h"

class QLabel;
class QPushButton;
class QWebEngineDownloadRequest;

namespace viewer {

class FileMove;

// One download in the strip, from the reader's answer to its end: it owns the request, shows its
// progress, moves the finished file from the staging folder to the reader's place for it, and
// has one button that cancels it while it runs and opens its folder once it is saved. When the
// file cannot be placed, its bytes stay in the staging folder and the line stays, with the cause,
// 另存为… to choose another place, and 关闭, which gives the bytes up.
class DownloadLine : public QWidget {
    Q_OBJECT

public:
    enum class Stage { Running, Placing, Saved, Failed, Kept };
    // The names that the other downloads of this run will take.
    using ReservedNames = std::function<QStringList(const DownloadLine &)>;

    // `target` is where the reader chose to save it; `replaces` the file there that the reader
    // agreed to replace.
    DownloadLine(QWebEngineDownloadRequest &download, const QString &target,
                 std::optional<FileStamp> replaces, ReservedNames reserved,
                 QWidget *parent = nullptr);
    // A download that was refused before it began: the line only tells why, and goes by itself.
    DownloadLine(const QString &fileName, const QString &why, QWidget *parent = nullptr);
    ~DownloadLine() override;

    Stage stage() const { return m_stage; }
    // Saved, or failed with nothing kept: the line only tells how it ended, and goes by itself.
    bool IsFinished() const { return m_stage == Stage::Saved || m_stage == Stage::Failed; }
    // Where the file goes, or went.
    QString Target() const { return m_target; }
    QString FileName() const;
    // Places the kept bytes at another place that the reader chose.
    void PlaceAgain(const QString &target, std::optional<FileStamp> replaces);
    // The window is closing: the transfer is cancelled and its part removed, a move stopped.
    void Cancel();

    // Cancels a transfer that still runs and removes what it left in the staging folder.
    static void DropTransfer(QWebEngineDownloadRequest &download);

    // The line's height in the strip.
    static constexpr int kHeight = 30;
    // How long a finished line stays.
    static constexpr int kFinishedLineMs = 10000;

Q_SIGNALS:
    // The line is saved, failed, or keeps bytes that could not be placed.
    void finished();
    // 另存为… was pressed.
    void saveAsRequested();
    // The line has nothing more to show: cancelled, stopped, closed, or finished a while ago.
    void leaving();

private:
    explicit DownloadLine(QWidget *parent);
    // The transfer's state and progress: the progress shown, or the end of the transfer handled.
    void onTransferChanged();
    // Stops following the transfer, before anything that makes the engine report on it.
    void letGoOfTransfer();
    // Lets go of the transfer, cancels it and removes what it left in the staging folder.
    void dropTransfer();
    void onButton();
    void place();
    void onPlaced(const Placement &placement);
    void finish(Stage stage, const QString &status);
    void showName();
    void leave();

    QPointer<QWebEngineDownloadRequest> m_download;
    // Where the engine puts the file, in the staging folder.
    QString m_staged;
    QString m_target;
    std::optional<FileStamp> m_replaces;
    ReservedNames m_reserved;
    Stage m_stage = Stage::Running;
    FileMove *m_move = nullptr;
    bool m_left = false;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_button = nullptr;
    QPushButton *m_saveAs = nullptr;
    QPushButton *m_close = nullptr;
};

}  // namespace viewer
