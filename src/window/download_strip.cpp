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
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>

#include "window/download_name.h"

namespace viewer {

namespace {

constexpr int kLineHeight = 30;
constexpr int kNameWidth = 260;
// The engine writes a download to its target path with this added, and renames it at the end.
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
    enum class Stage { Running, Saved, Failed };

    QPointer<QWebEngineDownloadRequest> download;
    QString target;
    QString part;
    // A file of the part's name that was there before belongs to the user.
    bool partExisted = false;
    Stage stage = Stage::Running;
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
    // The engine may have made a part after the window's close removed it.
    for (const auto &line : m_lines) {
        if (line->stage != Line::Stage::Running)
            continue;
        if (line->download) {
            disconnect(line->download, nullptr, line->row, nullptr);
            line->download->cancel();
        }
        removePart(*line);
    }
}

void DownloadStrip::onDownloadRequested(QWebEngineDownloadRequest *download) {
    // Not accepting a request before returning refuses it. One question at a time: a page
    // that starts download after download gets no pile of dialogs.
    if (m_closing || m_asking || download->isSavePageDownload()) {
        download->cancel();
        return;
    }
    const QPointer<QWebEngineDownloadRequest> guard(download);
    const QString path =
        askWhereToSave(DownloadFileName(download->suggestedFileName(), download->url()));
    if (!guard)
        return;
    if (path.isEmpty() || m_closing) {
        download->cancel();
        return;
    }
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    addLine(*download, target.absoluteFilePath());
    download->accept();
}

QString DownloadStrip::askWhereToSave(const QString &name) {
    // Qt's own dialog, the same on every desktop: in Chinese from Qt's translations, Enter saves,
    // and an existing name is only replaced when the user says so.
    m_asking = true;
    QFileDialog dialog(window(), QStringLiteral("保存附件"), DownloadFolder());
    dialog.setObjectName(QStringLiteral("保存附件"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(name);
    const bool saved = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_asking = false;
    return saved ? dialog.selectedFiles().constFirst() : QString();
}

void DownloadStrip::addLine(QWebEngineDownloadRequest &download, const QString &target) {
    auto line = std::make_unique<Line>();
    line->download = &download;
    line->target = target;
    line->part = target + QLatin1String(kPartSuffix);
    line->partExisted = QFileInfo::exists(line->part);

    line->row = new QWidget(this);
    line->row->setObjectName(QStringLiteral("下载行"));
    line->row->setFixedHeight(kLineHeight);
    auto *row = new QHBoxLayout(line->row);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    auto *name = new QLabel(line->row);
    name->setObjectName(QStringLiteral("下载名称"));
    const QString fileName = QFileInfo(target).fileName();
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
        if (raw->stage == Line::Stage::Running) {
            // The engine reports the cancelled state from inside cancel(), and that report would
            // take the line away under this handler: the line is let go of first.
            if (raw->download) {
                disconnect(raw->download, nullptr, raw->row, nullptr);
                raw->download->cancel();
            }
            removePart(*raw);
            removeLine(raw);
        } else if (raw->stage == Line::Stage::Saved) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(raw->target).absolutePath()));
        }
    });
    const auto changed = [this, raw] { update(*raw); };
    connect(&download, &QWebEngineDownloadRequest::stateChanged, line->row, changed);
    connect(&download, &QWebEngineDownloadRequest::receivedBytesChanged, line->row, changed);
    connect(&download, &QWebEngineDownloadRequest::totalBytesChanged, line->row, changed);

    m_lines.push_back(std::move(line));
    update(*raw);
    show();
    raise();
    Q_EMIT linesChanged();
}

void DownloadStrip::update(Line &line) {
    if (line.stage != Line::Stage::Running || !line.download)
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
            line.stage = Line::Stage::Saved;
            line.status->setText(
                QStringLiteral("已保存到 %1")
                    .arg(QDir::toNativeSeparators(QFileInfo(line.target).absolutePath())));
            line.status->setToolTip(QDir::toNativeSeparators(line.target));
            line.button->setText(QStringLiteral("打开文件夹"));
            break;
        case QWebEngineDownloadRequest::DownloadCancelled:
            removePart(line);
            removeLine(&line);
            return;
        case QWebEngineDownloadRequest::DownloadInterrupted:
            // The engine keeps an interrupted part to resume it; nothing here resumes.
            line.stage = Line::Stage::Failed;
            download.cancel();
            removePart(line);
            line.status->setText(QStringLiteral("下载失败，未保存"));
            line.button->hide();
            break;
    }
    const Line *finished = &line;
    QTimer::singleShot(kFinishedLineMs, line.row, [this, finished] { removeLine(finished); });
    Q_EMIT linesChanged();
}

void DownloadStrip::removePart(Line &line) {
    if (!line.partExisted)
        QFile::remove(line.part);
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
    for (const auto &line : m_lines) {
        if (line->stage != Line::Stage::Running || !line->download)
            continue;
        disconnect(line->download, nullptr, line->row, nullptr);
        line->download->cancel();
        removePart(*line);
    }
}

void DownloadStrip::DismissFinished() {
    std::vector<const Line *> finished;
    for (const auto &line : m_lines) {
        if (line->stage != Line::Stage::Running)
            finished.push_back(line.get());
    }
    for (const Line *line : finished)
        removeLine(line);
}

bool DownloadStrip::HasFinishedLines() const {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [](const auto &line) { return line->stage != Line::Stage::Running; });
}

int DownloadStrip::StripHeight() const {
    return static_cast<int>(m_lines.size()) * kLineHeight;
}

}  // namespace viewer
