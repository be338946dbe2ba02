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
    if (target.isEmpty() || m_closing) {
        DownloadLine::DropTransfer(*download);
        return;
    }
    addLine(new DownloadLine(*download, target, this));
}

void DownloadStrip::addLine(DownloadLine *line) {
    static_cast<QVBoxLayout *>(layout())->addWidget(line);
    connect(line, &DownloadLine::finished, this, &DownloadStrip::linesChanged);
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
