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
#include "window/download_strip.h"

namespace viewer {

namespace {

constexpr int kNameWidth = 260;
// The engine writes a download to its path with this added, and renames it at the end.
constexpr auto kPartSuffix = ".download";

QString SizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024 * 1024), 0, 'f', 1);
}

QString StagedPath(const QWebEngineDownloadRequest &download) {
    return QDir(download.downloadDirectory()).filePath(download.downloadFileName());
}

}  // namespace

DownloadLine::DownloadLine(QWebEngineDownloadRequest &download, const QString &target,
                           QWidget *parent)
    : QWidget(parent),
      m_download(&download),
      m_staged(StagedPath(download)),
      m_target(QFileInfo(target).absoluteFilePath()) {
    setObjectName(QStringLiteral("下载行"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    auto *name = new QLabel(this);
    name->setObjectName(QStringLiteral("下载名称"));
    const QString fileName = QFileInfo(m_target).fileName();
    name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kNameWidth));
    name->setToolTip(fileName);
    row->addWidget(name);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("下载状态"));
    row->addWidget(m_status, 1);
    m_button = new QPushButton(QStringLiteral("取消"), this);
    m_button->setObjectName(QStringLiteral("下载按钮"));
    m_button->setAutoDefault(false);
    row->addWidget(m_button);

    connect(m_button, &QPushButton::clicked, this, &DownloadLine::onButton);
    connect(&download, &QWebEngineDownloadRequest::stateChanged, this, &DownloadLine::update);
    connect(&download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            &DownloadLine::update);
    connect(&download, &QWebEngineDownloadRequest::totalBytesChanged, this, &DownloadLine::update);
    update();
}

DownloadLine::~DownloadLine() {
    // The move stops and its thread ends with m_move, a child of this line.
    if (m_download)
        disconnect(m_download, nullptr, this, nullptr);
}

void DownloadLine::DropTransfer(QWebEngineDownloadRequest &download) {
    const QString staged = StagedPath(download);
    if (!download.isFinished())
        download.cancel();
    // The engine takes its own part away when it cancels; a finished file is ours to remove.
    QFile::remove(staged);
    QFile::remove(staged + QLatin1String(kPartSuffix));
}

void DownloadLine::onButton() {
    switch (m_stage) {
        case Stage::Running:
            // The engine reports the cancelled state from inside cancel(), and that report
            // would take the line away under this handler: the line is let go of first.
            if (m_download) {
                disconnect(m_download, nullptr, this, nullptr);
                DropTransfer(*m_download);
            }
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
            break;
    }
}

void DownloadLine::update() {
    if (m_stage != Stage::Running || !m_download)
        return;
    QWebEngineDownloadRequest &download = *m_download;
    switch (download.state()) {
        case QWebEngineDownloadRequest::DownloadRequested:
        case QWebEngineDownloadRequest::DownloadInProgress: {
            const qint64 total = download.totalBytes();
            const qint64 received = download.receivedBytes();
            m_status->setText(total > 0 ? QStringLiteral("%1%").arg(received * 100 / total)
                                        : QStringLiteral("已下载 %1").arg(SizeText(received)));
            return;
        }
        case QWebEngineDownloadRequest::DownloadCompleted:
            place();
            return;
        case QWebEngineDownloadRequest::DownloadCancelled:
            disconnect(m_download, nullptr, this, nullptr);
            DropTransfer(download);
            leave();
            return;
        case QWebEngineDownloadRequest::DownloadInterrupted:
            // The engine keeps an interrupted part to resume it; nothing here resumes.
            disconnect(m_download, nullptr, this, nullptr);
            DropTransfer(download);
            finish(Stage::Failed, QStringLiteral("下载失败，未保存"));
            return;
    }
}

void DownloadLine::place() {
    m_stage = Stage::Placing;
    disconnect(m_download, nullptr, this, nullptr);
    m_status->setText(QStringLiteral("正在保存"));
    // A rename as a rule, but a copy when the reader chose another file system: off this thread.
    m_move = new FileMove(m_staged, m_target, this);
    connect(m_move, &FileMove::finished, this, &DownloadLine::onPlaced);
    m_move->Start();
}

void DownloadLine::onPlaced(PlaceResult result) {
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_target).absolutePath());
    switch (result) {
        case PlaceResult::Placed:
            m_status->setToolTip(QDir::toNativeSeparators(m_target));
            m_button->setText(QStringLiteral("打开文件夹"));
            finish(Stage::Saved, QStringLiteral("已保存到 %1").arg(folder));
            return;
        case PlaceResult::Failed:
            QFile::remove(m_staged);
            finish(Stage::Failed, QStringLiteral("未能保存到 %1").arg(folder));
            return;
        case PlaceResult::Stopped:
            QFile::remove(m_staged);
            leave();
            return;
    }
}

void DownloadLine::finish(Stage stage, const QString &status) {
    m_stage = stage;
    m_status->setText(status);
    if (stage == Stage::Failed)
        m_button->hide();
    QTimer::singleShot(DownloadStrip::kFinishedLineMs, this, &DownloadLine::leave);
    Q_EMIT finished();
}

void DownloadLine::leave() {
    if (m_left)
        return;
    m_left = true;
    Q_EMIT leaving();
}

void DownloadLine::Cancel() {
    if (m_stage == Stage::Running && m_download) {
        disconnect(m_download, nullptr, this, nullptr);
        DropTransfer(*m_download);
    }
    if (m_move != nullptr)
        m_move->Stop();
}

}  // namespace viewer
