#include "window/download_strip.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>

#include "files/download_name.h"
#include "files/place_file.h"
#include "window/download_line.h"

namespace viewer {

namespace {

QString DownloadFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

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
    // Whatever is still going stops here; the lines go before the staging folder, with all in it.
    CancelAll();
    qDeleteAll(findChildren<DownloadLine *>(QString(), Qt::FindDirectChildrenOnly));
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
        if (!guard || m_closing) {
            onAnswer(guard, {});
            return;
        }
        // A name that a download of this run will take is offered no more; one on disk is, and
        // the dialog asks before it is replaced.
        const QStringList reserved = reservedNames();
        const QString offered =
            FreeFileName(QDir(DownloadFolder())
                             .filePath(DownloadFileName(guard->suggestedFileName(), guard->url())),
                         [&reserved](const QString &path) { return reserved.contains(path); });
        askWhereToSave(QFileInfo(offered).absolutePath(), QFileInfo(offered).fileName(), guard,
                       [this, guard](const QString &target) { onAnswer(guard, target); });
    });
}

void DownloadStrip::askWhereToSave(const QString &folder, const QString &name, QObject *context,
                                   const std::function<void(const QString &)> &answered) {
    m_asking = true;
    // Qt's own dialog, the same on every desktop: in Chinese from Qt's translations, Enter saves,
    // and an existing name is only replaced when the user says so.
    auto *dialog = new QFileDialog(window(), QStringLiteral("保存附件"), folder);
    dialog->setObjectName(QStringLiteral("保存附件"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(name);
    const QPointer<QObject> guard(context);
    connect(dialog, &QDialog::finished, this, [this, dialog, guard, answered](int result) {
        m_asking = false;
        const QStringList files = dialog->selectedFiles();
        const bool saved = result == QDialog::Accepted && !files.isEmpty();
        if (guard)
            answered(saved ? files.constFirst() : QString());
    });
    m_dialog = dialog;
    dialog->open();
}

void DownloadStrip::onAnswer(QWebEngineDownloadRequest *download, const QString &target) {
    m_asking = false;
    if (download == nullptr)
        return;
    if (target.isEmpty() || m_closing) {
        DownloadLine::DropTransfer(*download);
        return;
    }
    addLine(new DownloadLine(
        *download, target, replacedBy(target),
        [this](const DownloadLine &line) { return reservedNames(&line); }, this));
}

void DownloadStrip::onSaveAs(DownloadLine &line) {
    if (m_asking || m_closing)
        return;
    QString folder = QFileInfo(line.Target()).absolutePath();
    if (!QFileInfo(folder).isDir())
        folder = DownloadFolder();
    const QPointer<DownloadLine> guard(&line);
    askWhereToSave(folder, line.FileName(), &line, [this, guard](const QString &target) {
        if (guard && !target.isEmpty() && !m_closing)
            guard->PlaceAgain(target, replacedBy(target));
    });
}

QStringList DownloadStrip::reservedNames(const DownloadLine *except) const {
    QStringList names;
    for (const DownloadLine *line : lines()) {
        const bool ahead = line->stage() == DownloadLine::Stage::Running ||
                           line->stage() == DownloadLine::Stage::Placing;
        if (line != except && ahead)
            names.append(line->Target());
    }
    return names;
}

std::optional<FileStamp> DownloadStrip::replacedBy(const QString &target) const {
    // The dialog asked about a file on disk; a name that another download will take is not
    // the reader's to give away, as that file is not there yet.
    const QString path = QFileInfo(target).absoluteFilePath();
    if (reservedNames().contains(path))
        return std::nullopt;
    return FileStamp::Of(path);
}

void DownloadStrip::addLine(DownloadLine *line) {
    static_cast<QVBoxLayout *>(layout())->addWidget(line);
    connect(line, &DownloadLine::finished, this, &DownloadStrip::linesChanged);
    connect(line, &DownloadLine::saveAsRequested, this, [this, line] { onSaveAs(*line); });
    connect(line, &DownloadLine::leaving, this, [this, line] { removeLine(line); });
    show();
    raise();
    Q_EMIT linesChanged();
}

void DownloadStrip::removeLine(DownloadLine *line) {
    // The line may be in the middle of its own button's click.
    line->hide();
    layout()->removeWidget(line);
    line->deleteLater();
    if (lines().isEmpty())
        hide();
    Q_EMIT linesChanged();
}

QList<DownloadLine *> DownloadStrip::lines() const {
    QList<DownloadLine *> shown;
    for (int i = 0; i < layout()->count(); ++i)
        if (auto *line = qobject_cast<DownloadLine *>(layout()->itemAt(i)->widget()))
            shown.append(line);
    return shown;
}

void DownloadStrip::CancelAll() {
    m_closing = true;
    // The dialog's answer drops its transfer.
    if (m_dialog)
        m_dialog->reject();
    for (DownloadLine *line : lines())
        line->Cancel();
}

void DownloadStrip::DismissFinished() {
    for (DownloadLine *line : lines())
        if (line->IsFinished())
            removeLine(line);
}

bool DownloadStrip::HasFinishedLines() const {
    const QList<DownloadLine *> shown = lines();
    return std::any_of(shown.begin(), shown.end(),
                       [](const DownloadLine *line) { return line->IsFinished(); });
}

int DownloadStrip::StripHeight() const {
    return static_cast<int>(lines().size()) * DownloadLine::kHeight;
}

}  // namespace viewer
