#include "window/download_strip.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>
#include <atomic>

#include "window/download_name.h"

namespace viewer {

namespace {

constexpr int kLineHeight = 30;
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

QString DownloadFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

struct DownloadStrip::Line {
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line() {
        if (placer == nullptr)
            return;
        stop = true;
        placer->wait();
        // Its report may still be on its way to the strip; it finds no line of this serial.
        delete placer;
    }

    quint64 serial = 0;
    QPointer<QWebEngineDownloadRequest> download;
    // Where the engine puts the file, in the staging folder.
    QString staged;
    QString target;
    Stage stage = Stage::Running;
    QThread *placer = nullptr;
    std::atomic<bool> stop{false};
    PlaceResult placed = PlaceResult::Failed;
    QWidget *row = nullptr;
    QLabel *status = nullptr;
    QPushButton *button = nullptr;
};

DownloadStrip::DownloadStrip(QWebEngineProfile &profile, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("下载栏"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(&profile, &QWebEngineProfile::downloadRequested, this,
            &DownloadStrip::onDownloadRequested);
    hide();
}

DownloadStrip::~DownloadStrip() {
    // Whatever is still going stops here; the staging folder goes with all in it.
    CancelAll();
}

void DownloadStrip::onDownloadRequested(QWebEngineDownloadRequest *download) {
    // Not accepting a request before returning refuses it. One question at a time: a page
    // that starts download after download gets no pile of dialogs.
    if (m_closing || m_asking || download->isSavePageDownload()) {
        download->cancel();
        return;
    }
    const QString staging = m_staging.Path();
    if (staging.isEmpty()) {
        qWarning("no staging folder for downloads; the download is refused");
        download->cancel();
        return;
    }
    // The engine has begun to write into a file of its own in the system's download folder and
    // moves it to the staging folder once this returns: the question comes after that.
    m_asking = true;
    download->setDownloadDirectory(staging);
    download->setDownloadFileName(QString::number(download->id()));
    download->accept();
    const QPointer<QWebEngineDownloadRequest> guard(download);
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard || m_closing)
            onAnswer(guard, {});
        else
            askWhereToSave(*guard);
    });
}

void DownloadStrip::askWhereToSave(QWebEngineDownloadRequest &download) {
    // Qt's own dialog, the same on every desktop: in Chinese from Qt's translations, Enter saves,
    // and an existing name is only replaced when the user says so.
    auto *dialog = new QFileDialog(window(), QStringLiteral("保存附件"), DownloadFolder());
    dialog->setObjectName(QStringLiteral("保存附件"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(DownloadFileName(download.suggestedFileName(), download.url()));
    const QPointer<QWebEngineDownloadRequest> guard(&download);
    connect(dialog, &QDialog::finished, this, [this, dialog, guard](int result) {
        const QStringList files = dialog->selectedFiles();
        const bool saved = result == QDialog::Accepted && !files.isEmpty();
        onAnswer(guard, saved ? files.constFirst() : QString());
    });
    m_dialog = dialog;
    dialog->open();
}

void DownloadStrip::onAnswer(QWebEngineDownloadRequest *download, const QString &target) {
    m_asking = false;
    if (download == nullptr)
        return;
    auto line = std::make_unique<Line>();
    line->download = download;
    line->staged = QDir(download->downloadDirectory()).filePath(download->downloadFileName());
    if (target.isEmpty() || m_closing) {
        dropTransfer(*line);
        return;
    }
    line->target = QFileInfo(target).absoluteFilePath();
    addLine(std::move(line));
}

void DownloadStrip::dropTransfer(Line &line) {
    if (line.download) {
        if (line.row != nullptr)
            disconnect(line.download, nullptr, line.row, nullptr);
        if (!line.download->isFinished())
            line.download->cancel();
    }
    // The engine takes its own part away when it cancels; a finished file is ours to remove.
    QFile::remove(line.staged);
    QFile::remove(line.staged + QLatin1String(kPartSuffix));
}

void DownloadStrip::addLine(std::unique_ptr<Line> line) {
    line->serial = ++m_serial;
    line->row = new QWidget(this);
    line->row->setObjectName(QStringLiteral("下载行"));
    line->row->setFixedHeight(kLineHeight);
    auto *row = new QHBoxLayout(line->row);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    auto *name = new QLabel(line->row);
    name->setObjectName(QStringLiteral("下载名称"));
    const QString fileName = QFileInfo(line->target).fileName();
    name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kNameWidth));
    name->setToolTip(fileName);
    row->addWidget(name);
    line->status = new QLabel(line->row);
    line->status->setObjectName(QStringLiteral("下载状态"));
    row->addWidget(line->status, 1);
    line->button = new QPushButton(QStringLiteral("取消"), line->row);
    line->button->setObjectName(QStringLiteral("下载按钮"));
    line->button->setAutoDefault(false);
    row->addWidget(line->button);
    static_cast<QVBoxLayout *>(layout())->addWidget(line->row);

    Line *raw = line.get();
    connect(line->button, &QPushButton::clicked, line->row, [this, raw] {
        switch (raw->stage) {
            case Stage::Running:
                // The engine reports the cancelled state from inside cancel(), and that report
                // would take the line away under this handler: the line is let go of first.
                dropTransfer(*raw);
                removeLine(raw);
                break;
            case Stage::Placing:
                // The move ends at its next block and reports; the line goes then.
                raw->stop = true;
                break;
            case Stage::Saved:
                QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QFileInfo(raw->target).absolutePath()));
                break;
            case Stage::Failed:
                break;
        }
    });
    const auto changed = [this, raw] { update(*raw); };
    QWebEngineDownloadRequest *download = line->download;
    connect(download, &QWebEngineDownloadRequest::stateChanged, line->row, changed);
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, line->row, changed);
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, line->row, changed);

    m_lines.push_back(std::move(line));
    update(*raw);
    show();
    raise();
    Q_EMIT linesChanged();
}

void DownloadStrip::update(Line &line) {
    if (line.stage != Stage::Running || !line.download)
        return;
    QWebEngineDownloadRequest &download = *line.download;
    switch (download.state()) {
        case QWebEngineDownloadRequest::DownloadRequested:
        case QWebEngineDownloadRequest::DownloadInProgress: {
            const qint64 total = download.totalBytes();
            const qint64 received = download.receivedBytes();
            line.status->setText(total > 0 ? QStringLiteral("%1%").arg(received * 100 / total)
                                           : QStringLiteral("已下载 %1").arg(SizeText(received)));
            return;
        }
        case QWebEngineDownloadRequest::DownloadCompleted:
            place(line);
            return;
        case QWebEngineDownloadRequest::DownloadCancelled:
            dropTransfer(line);
            removeLine(&line);
            return;
        case QWebEngineDownloadRequest::DownloadInterrupted:
            // The engine keeps an interrupted part to resume it; nothing here resumes.
            dropTransfer(line);
            finish(line, Stage::Failed, QStringLiteral("下载失败，未保存"));
            return;
    }
}

void DownloadStrip::place(Line &line) {
    line.stage = Stage::Placing;
    disconnect(line.download, nullptr, line.row, nullptr);
    line.status->setText(QStringLiteral("正在保存"));
    // A rename as a rule, but a copy when the reader chose another file system: off this thread.
    line.placer =
        QThread::create([&line] { line.placed = PlaceFile(line.staged, line.target, line.stop); });
    const quint64 serial = line.serial;
    connect(line.placer, &QThread::finished, this, [this, serial] {
        const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                                     [serial](const auto &held) { return held->serial == serial; });
        if (it != m_lines.end())
            onPlaced(**it);
    });
    line.placer->start();
}

void DownloadStrip::onPlaced(Line &line) {
    const QString folder = QDir::toNativeSeparators(QFileInfo(line.target).absolutePath());
    switch (line.placed) {
        case PlaceResult::Placed:
            line.status->setToolTip(QDir::toNativeSeparators(line.target));
            line.button->setText(QStringLiteral("打开文件夹"));
            finish(line, Stage::Saved, QStringLiteral("已保存到 %1").arg(folder));
            return;
        case PlaceResult::Failed:
            QFile::remove(line.staged);
            finish(line, Stage::Failed, QStringLiteral("未能保存到 %1").arg(folder));
            return;
        case PlaceResult::Stopped:
            QFile::remove(line.staged);
            removeLine(&line);
            return;
    }
}

void DownloadStrip::finish(Line &line, Stage stage, const QString &status) {
    line.stage = stage;
    line.status->setText(status);
    if (stage == Stage::Failed)
        line.button->hide();
    const Line *finished = &line;
    QTimer::singleShot(kFinishedLineMs, line.row, [this, finished] { removeLine(finished); });
    Q_EMIT linesChanged();
}

void DownloadStrip::removeLine(const Line *line) {
    const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                                 [line](const auto &held) { return held.get() == line; });
    if (it == m_lines.end())
        return;
    QWidget *row = (*it)->row;
    if ((*it)->download)
        disconnect((*it)->download, nullptr, row, nullptr);
    // The row may be in the middle of its own button's click.
    row->hide();
    row->deleteLater();
    m_lines.erase(it);
    if (m_lines.empty())
        hide();
    Q_EMIT linesChanged();
}

void DownloadStrip::CancelAll() {
    m_closing = true;
    // The dialog's answer drops its transfer.
    if (m_dialog)
        m_dialog->reject();
    for (const auto &line : m_lines) {
        if (line->stage == Stage::Running)
            dropTransfer(*line);
        line->stop = true;
    }
}

void DownloadStrip::DismissFinished() {
    std::vector<const Line *> finished;
    for (const auto &line : m_lines) {
        if (isFinished(*line))
            finished.push_back(line.get());
    }
    for (const Line *line : finished)
        removeLine(line);
}

bool DownloadStrip::HasFinishedLines() const {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [](const auto &line) { return isFinished(*line); });
}

bool DownloadStrip::isFinished(const Line &line) {
    return line.stage == Stage::Saved || line.stage == Stage::Failed;
}

int DownloadStrip::StripHeight() const {
    return static_cast<int>(m_lines.size()) * kLineHeight;
}

}  // namespace viewer
