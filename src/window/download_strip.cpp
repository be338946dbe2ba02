#include "window/download_strip.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <algorithm>

#include "files/download_name.h"
#include "files/place_file.h"
#include "window/close_boxes.h"
#include "window/download_line.h"
#include "window/notice_line.h"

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
    // Past a third of the view the lines scroll, so that the page stays readable.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    m_lines = new QVBoxLayout(content);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(0);
    m_lines->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_showNewest)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::actionTriggered, this,
            [this, bar] { m_showNewest = bar->sliderPosition() >= bar->maximum(); });
    connect(&profile, &QWebEngineProfile::downloadRequested, this,
            &DownloadStrip::onDownloadRequested);
    hide();
}

DownloadStrip::~DownloadStrip() {
    // Whatever is still going stops here; the lines go before the staging folder, with all in it.
    CancelAll();
    qDeleteAll(findChildren<DownloadLine *>());
}

void DownloadStrip::onDownloadRequested(QWebEngineDownloadRequest *download) {
    // Not accepting a request before returning refuses it.
    if (m_closing || download->isSavePageDownload()) {
        download->cancel();
        return;
    }
    // One question at a time, and one without the reader's act: a page that starts download
    // after download gets no pile of dialogs and no pile of lines.
    if (m_asking || !m_mayDownload) {
        refuseDownload(download);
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
    m_mayDownload = false;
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

void DownloadStrip::addLine(QWidget *line) {
    m_lines->insertWidget(m_lines->count() - 1, line);
    m_showNewest = true;
    if (auto *download = qobject_cast<DownloadLine *>(line)) {
        connect(download, &DownloadLine::finished, this, &DownloadStrip::linesChanged);
        connect(download, &DownloadLine::saveAsRequested, this,
                [this, download] { onSaveAs(*download); });
        connect(download, &DownloadLine::leaving, this, [this, line] { removeLine(line); });
    } else if (auto *notice = qobject_cast<NoticeLine *>(line)) {
        connect(notice, &NoticeLine::leaving, this, [this, line] { removeLine(line); });
    }
    show();
    raise();
    Q_EMIT linesChanged();
}

void DownloadStrip::removeLine(QWidget *line) {
    // The line may be in the middle of its own button's click.
    line->hide();
    m_lines->removeWidget(line);
    line->deleteLater();
    if (allLines().isEmpty())
        hide();
    Q_EMIT linesChanged();
}

NoticeLine *DownloadStrip::addNotice() {
    auto *line = new NoticeLine(this);
    addLine(line);
    return line;
}

void DownloadStrip::refuseDownload(QWebEngineDownloadRequest *download) {
    download->cancel();
    ++m_refusedCount;
    if (!m_refusedDownloads || m_refusedDownloads->isHidden()) {
        m_refusedCount = 1;
        m_refusedDownloads = addNotice();
    }
    m_refusedDownloads->Tell(QStringLiteral("此页又想下载 %1 个文件，已阻止").arg(m_refusedCount));
}

void DownloadStrip::OfferWindow(const QString &address) {
    if (m_closing)
        return;
    ++m_offeredCount;
    if (!m_offeredWindow || m_offeredWindow->isHidden()) {
        m_offeredCount = 1;
        m_offeredWindow = addNotice();
    }
    NoticeLine *line = m_offeredWindow;
    QPushButton *open = line->SetButton(QStringLiteral("打开"), "打开新窗口");
    // The newest address is the one that 打开 follows.
    disconnect(open, &QPushButton::clicked, this, nullptr);
    connect(open, &QPushButton::clicked, this, [this, address] { Q_EMIT windowOpened(address); });
    line->Tell(m_offeredCount == 1
                   ? QStringLiteral("此页想打开新窗口")
                   : QStringLiteral("此页想打开新窗口（%1 次）").arg(m_offeredCount),
               address);
}

void DownloadStrip::ReaderActed() {
    m_mayDownload = true;
    m_refusedDownloads = nullptr;
    m_offeredWindow = nullptr;
}

QList<QWidget *> DownloadStrip::allLines() const {
    QList<QWidget *> shown;
    for (int i = 0; i < m_lines->count(); ++i)
        if (QWidget *line = m_lines->itemAt(i)->widget())
            shown.append(line);
    return shown;
}

QList<DownloadLine *> DownloadStrip::lines() const {
    QList<DownloadLine *> shown;
    for (int i = 0; i < m_lines->count(); ++i)
        if (auto *line = qobject_cast<DownloadLine *>(m_lines->itemAt(i)->widget()))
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

namespace {

// A line that only tells how something ended: a finished download's, or a notice.
bool IsFinishedLine(const QWidget *line) {
    if (const auto *download = qobject_cast<const DownloadLine *>(line))
        return download->IsFinished();
    return qobject_cast<const NoticeLine *>(line) != nullptr;
}

}  // namespace

void DownloadStrip::DismissFinished() {
    for (QWidget *line : allLines())
        if (IsFinishedLine(line))
            removeLine(line);
}

bool DownloadStrip::HasFinishedLines() const {
    const QList<QWidget *> shown = allLines();
    return std::any_of(shown.begin(), shown.end(), IsFinishedLine);
}

int DownloadStrip::StripHeight(int viewHeight) const {
    return qMin(static_cast<int>(allLines().size()) * DownloadLine::kHeight, viewHeight / 3);
}

bool DownloadStrip::keepsBytes() const {
    const QList<DownloadLine *> shown = lines();
    return std::any_of(shown.begin(), shown.end(), [](const DownloadLine *line) {
        // Bytes still being copied to their place are as much the reader's as kept ones.
        return line->stage() == DownloadLine::Stage::Kept ||
               line->stage() == DownloadLine::Stage::Placing;
    });
}

bool DownloadStrip::HoldsClose() {
    if (m_discardAgreed || !keepsBytes())
        return false;
    if (m_closeQuestion) {
        m_closeQuestion->activateWindow();
        return true;
    }
    QStringList kept;
    QStringList placing;
    for (const DownloadLine *line : lines()) {
        if (line->stage() == DownloadLine::Stage::Kept)
            kept.append(line->FileName());
        else if (line->stage() == DownloadLine::Stage::Placing)
            placing.append(line->FileName());
    }
    QString text;
    if (!kept.isEmpty())
        text += QStringLiteral("下载的文件未能保存：%1。").arg(kept.join(QStringLiteral("、")));
    if (!placing.isEmpty())
        text += QStringLiteral("下载的文件正在保存：%1。").arg(placing.join(QStringLiteral("、")));
    text += QStringLiteral("关闭窗口会丢弃这些文件。");
    // 取消 is the default, so that a stray Enter loses nothing.
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("关闭窗口？"), text,
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("关闭窗口？"));
    MarkCloseQuestion(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QPushButton *discard = box->addButton(QStringLiteral("关闭"), QMessageBox::AcceptRole);
    QPushButton *keep = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        if (box->clickedButton() != discard)
            return;
        m_discardAgreed = true;
        // After the question has gone: the close then asks nothing.
        QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
    });
    m_closeQuestion = box;
    box->open();
    return true;
}

}  // namespace viewer
