/*
 * Takes one download line through its stages. While Running, it follows the engine's signals and
 * shows progress. On completion it hands the staged file to a FileMove, whose finished report
 * leads to Saved, to Kept, or to leaving. A refused download starts directly in Failed.
 * letGoOfTransfer cuts the line off from the request before any call that makes the engine report.
 * finish sets the stage, emits finished and, for every stage but Kept, schedules leave; leave
 * emits leaving once, and the owner removes the line.
 */
#include "window/download_line.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>

#include "files/file_move.h"

namespace viewer {

namespace {

// Pixels given to the file name; a longer name is elided in the middle, and the tooltip keeps it
// whole.
constexpr int kNameWidth = 260;
// The engine writes a download to its path with this added, and renames it at the end.
constexpr auto kPartSuffix = ".download";

// Binary units with one decimal: 1536 bytes gives "1.5 KB" and 3145728 gives "3.0 MB"; below 1024
// the count is shown as it is.
QString SizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

// The engine's file name joined to its download folder, which is where the finished bytes lie
// before they are placed.
QString StagedPath(const QWebEngineDownloadRequest &download) {
    return QDir(download.downloadDirectory()).filePath(download.downloadFileName());
}

// None and Other both fall through to the general cause.
QString CauseText(PlaceFailure failure) {
    switch (failure) {
        case PlaceFailure::FolderGone:
            return QStringLiteral("文件夹已不存在");
        case PlaceFailure::DiskFull:
            return QStringLiteral("磁盘已满");
        case PlaceFailure::NoPermission:
            return QStringLiteral("没有写入权限");
        case PlaceFailure::None:
        case PlaceFailure::Other:
            break;
    }
    return QStringLiteral("无法写入");
}

// setAutoDefault(false) stops the button from becoming a default button that Enter would press.
QPushButton *AddButton(QHBoxLayout &row, const QString &text, const char *name, QWidget *line) {
    auto *button = new QPushButton(text, line);
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoDefault(false);
    row.addWidget(button);
    return button;
}

}  // namespace

// Builds the row for both public constructors. The status label takes the spare width. 另存为… and 关闭
// start hidden, and the stages that need them show them.
DownloadLine::DownloadLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("下载行"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("下载名称"));
    row->addWidget(m_name);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("下载状态"));
    row->addWidget(m_status, 1);
    m_button = AddButton(*row, QStringLiteral("取消"), "下载按钮", this);
    m_saveAs = AddButton(*row, QStringLiteral("另存为…"), "下载另存为", this);
    m_saveAs->hide();
    m_close = AddButton(*row, QStringLiteral("关闭"), "下载关闭", this);
    m_close->hide();

    connect(m_button, &QPushButton::clicked, this, &DownloadLine::onButton);
    connect(m_saveAs, &QPushButton::clicked, this, &DownloadLine::saveAsRequested);
    // Only a Kept line holds staged bytes of its own to remove. A Failed line either never staged
    // any, or had them dropped already.
    connect(m_close, &QPushButton::clicked, this, [this] {
        // The reader gives the kept bytes up.
        if (m_stage == Stage::Kept)
            QFile::remove(m_staged);
        leave();
    });
}

DownloadLine::DownloadLine(QWebEngineDownloadRequest &download, const QString &target,
                           std::optional<FileStamp> replaces, ReservedNames reserved,
                           QWidget *parent)
    : DownloadLine(parent) {
    m_download = &download;
    // The staged path is taken now, so it stays known after letGoOfTransfer clears m_download.
    m_staged = StagedPath(download);
    m_target = QFileInfo(target).absoluteFilePath();
    m_replaces = std::move(replaces);
    m_reserved = std::move(reserved);
    showName();
    connect(&download, &QWebEngineDownloadRequest::stateChanged, this,
            &DownloadLine::onTransferChanged);
    connect(&download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            &DownloadLine::onTransferChanged);
    connect(&download, &QWebEngineDownloadRequest::totalBytesChanged, this,
            &DownloadLine::onTransferChanged);
    // Signals only report later changes, so this first call shows the state the request is already
    // in; a request that has already completed goes straight to place().
    onTransferChanged();
}

DownloadLine::DownloadLine(const QString &fileName, const QString &why, QWidget *parent)
    : DownloadLine(parent) {
    // There is no transfer: m_download stays null and m_target holds the bare name, which FileName
    // then shows.
    m_target = fileName;
    showName();
    finish(Stage::Failed, why);
}

QString DownloadLine::FileName() const {
    return QFileInfo(m_target).fileName();
}

void DownloadLine::showName() {
    const QString fileName = FileName();
    m_name->setText(m_name->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kNameWidth));
    m_name->setToolTip(fileName);
}

DownloadLine::~DownloadLine() {
    // The move stops and its thread ends with m_move, a child of this line.
    letGoOfTransfer();
}

void DownloadLine::letGoOfTransfer() {
    if (m_download)
        disconnect(m_download, nullptr, this, nullptr);
    m_download = nullptr;
}

void DownloadLine::dropTransfer() {
    // The engine reports the cancelled state from inside cancel(), and that report would take
    // the line away under its caller: the line lets go of the transfer first.
    const QPointer<QWebEngineDownloadRequest> download = m_download;
    letGoOfTransfer();
    if (download)
        DropTransfer(*download);
}

// Removes both the finished name and the name with kPartSuffix, so it clears whatever the transfer
// left at any point. Removing a file that is absent only fails quietly.
void DownloadLine::DropTransfer(QWebEngineDownloadRequest &download) {
    const QString staged = StagedPath(download);
    if (!download.isFinished())
        download.cancel();
    // The engine takes its own part away when it cancels; a finished file is ours to remove.
    QFile::remove(staged);
    QFile::remove(staged + QLatin1String(kPartSuffix));
}

// Running cancels and goes at once. Saved opens the target's folder in the desktop's file manager.
// Failed and Kept have the button hidden, so they do nothing.
void DownloadLine::onButton() {
    switch (m_stage) {
        case Stage::Running:
            dropTransfer();
            leave();
            break;
        case Stage::Placing:
            // The move ends at its next block and reports; the line goes then.
            if (m_move != nullptr)
                m_move->Stop();
            break;
        case Stage::Saved:
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_target).absolutePath()));
            break;
        case Stage::Failed:
        case Stage::Kept:
            break;
    }
}

void DownloadLine::onTransferChanged() {
    // Reports that come after the transfer ended, or after the line let go, are ignored.
    // m_download is also null once the engine has deleted the request.
    if (m_stage != Stage::Running || !m_download)
        return;
    QWebEngineDownloadRequest &download = *m_download;
    switch (download.state()) {
        case QWebEngineDownloadRequest::DownloadRequested:
        case QWebEngineDownloadRequest::DownloadInProgress: {
            const qint64 total = download.totalBytes();
            const qint64 received = download.receivedBytes();
            // With 512 of 2048 bytes this shows 25%. Integer division floors, so 2047 of 2048
            // shows 99%. When the total is unknown (zero or less), the received size is shown
            // instead.
            m_status->setText(total > 0 ? QStringLiteral("%1%").arg(received * 100 / total)
                                        : QStringLiteral("已下载 %1").arg(SizeText(received)));
            return;
        }
        case QWebEngineDownloadRequest::DownloadCompleted:
            place();
            return;
        case QWebEngineDownloadRequest::DownloadCancelled:
            dropTransfer();
            leave();
            return;
        case QWebEngineDownloadRequest::DownloadInterrupted:
            // The engine keeps an interrupted part to resume it; nothing here resumes.
            dropTransfer();
            finish(Stage::Failed, QStringLiteral("下载失败，未保存"));
            return;
    }
}

// letGoOfTransfer comes first, so no later report on the request can re-enter; the move works from
// m_staged alone. The reserved names are asked for at each placement, so a second placement sees
// the downloads that are running then.
void DownloadLine::place() {
    m_stage = Stage::Placing;
    letGoOfTransfer();
    m_status->setText(QStringLiteral("正在保存"));
    m_status->setToolTip({});
    m_button->setText(QStringLiteral("取消"));
    m_button->show();
    m_saveAs->hide();
    m_close->hide();
    // A rename as a rule, but a copy when the reader chose another file system: off this thread.
    PlaceRequest request{m_staged, m_target, m_replaces,
                         m_reserved ? m_reserved(*this) : QStringList()};
    // A move left from an earlier placement is deleted before the new one is made; deleting null
    // does nothing.
    delete m_move;
    m_move = new FileMove(std::move(request), this);
    connect(m_move, &FileMove::finished, this, &DownloadLine::onPlaced);
    m_move->Start();
}

void DownloadLine::PlaceAgain(const QString &target, std::optional<FileStamp> replaces) {
    // Only a Kept line has bytes waiting to be placed; in any other stage the call is ignored.
    if (m_stage != Stage::Kept)
        return;
    m_target = QFileInfo(target).absoluteFilePath();
    m_replaces = std::move(replaces);
    showName();
    place();
}

void DownloadLine::onPlaced(const Placement &placement) {
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_target).absolutePath());
    switch (placement.result) {
        case PlaceResult::Placed: {
            // A path that differs from m_target means the move stored the file under another name.
            const bool renamed = placement.path != m_target;
            m_target = placement.path;
            showName();
            m_status->setToolTip(QDir::toNativeSeparators(m_target));
            m_button->setText(QStringLiteral("打开文件夹"));
            // A file that appeared under the chosen name meanwhile stays; the line says where
            // this one went instead.
            finish(
                Stage::Saved,
                renamed
                    ? QStringLiteral("已保存到 %1，名为 %2（原名已有文件）").arg(folder, FileName())
                    : QStringLiteral("已保存到 %1").arg(folder));
            return;
        }
        case PlaceResult::Failed:
            // The bytes stay in the staging folder for 另存为… as long as the line does.
            m_button->hide();
            m_saveAs->show();
            m_close->show();
            m_status->setToolTip(QDir::toNativeSeparators(m_target));
            finish(Stage::Kept,
                   QStringLiteral("未能保存到 %1：%2").arg(folder, CauseText(placement.failure)));
            return;
        case PlaceResult::Stopped:
            // The move was stopped by the button or by Cancel. The staged bytes are removed here,
            // because no line will offer them again.
            QFile::remove(m_staged);
            leave();
            return;
    }
}

// Kept is the one stage that stays until the reader acts, so it gets no timer. finished is emitted
// for Saved, Failed and Kept alike.
void DownloadLine::finish(Stage stage, const QString &status) {
    m_stage = stage;
    m_status->setText(status);
    if (stage == Stage::Failed) {
        m_button->hide();
        m_close->show();
    }
    if (stage != Stage::Kept)
        QTimer::singleShot(kFinishedLineMs, this, &DownloadLine::leave);
    Q_EMIT finished();
}

void DownloadLine::leave() {
    // A timer, the close button, Stopped and Cancelled can each call leave; m_left lets leaving be
    // emitted only once.
    if (m_left)
        return;
    m_left = true;
    Q_EMIT leaving();
}

void DownloadLine::Cancel() {
    // In Running the transfer is dropped, but the line keeps its stage and does not leave by
    // itself. In Placing, Stop makes the move report Stopped, which removes the bytes and leaves.
    if (m_stage == Stage::Running)
        dropTransfer();
    if (m_move != nullptr)
        m_move->Stop();
}

}  // namespace viewer
