#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "files/place_file.h"
#include "files/staging_folder.h"

class QFileDialog;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace viewer {

class DownloadLine;
class NoticeLine;

// The downloads of the view's profile: each one asks where to save (Qt's own save dialog, in the
// user's download folder, with the server's file name) and then gets a line in this strip
// (DownloadLine), which lies over the bottom of the view like the find field: the name, the
// progress and 取消 while it runs; where the file went and 打开文件夹 when it is done. A finished
// line goes away by itself after a while.
//
// The engine starts the transfer before it lets anyone ask, so every download is taken at once
// into a staging folder of this run's own and the question comes after; the finished file is
// moved to the place that the reader chose. Nothing reaches that place before the answer or
// before the transfer is whole. A download that is cancelled, fails or is still running when the
// window closes leaves no file behind; a file that the user chose not to replace stays as it was.
//
// A name that a download of this run will take counts as taken: the dialog offers the next free
// one ("name (1).ext"), and a file that appeared under the chosen name before the end stays,
// the download taking the next free name. A file that cannot be placed keeps its bytes on its
// line until the reader closes it or the window closes, which asks first; 另存为… asks for
// another place. One save dialog at a time. A page's first download without the reader's act asks;
// further ones without an act in between, and any that comes while a save dialog is open, are
// refused, and one line counts them (NoticeLine). The strip also offers the windows that a page
// asked for without the reader's act. It takes a third of the view at most and scrolls.
class DownloadStrip : public QWidget {
    Q_OBJECT

public:
    explicit DownloadStrip(QWebEngineProfile &profile, QWidget *parent = nullptr);
    ~DownloadStrip() override;

    // The window is closing: every running download is cancelled and its part removed, at once.
    void CancelAll();
    // Takes the lines of finished downloads away.
    void DismissFinished();
    bool HasFinishedLines() const;
    // The strip's height over a view of `viewHeight` for the lines it holds: a third of the view
    // at most, and 0 when it holds none.
    int StripHeight(int viewHeight) const;
    // Whether the window's close must wait: lines keep bytes that could not be placed, and the
    // reader has not yet said to give them up. The question is then up (关闭 closes the window
    // again, 取消 keeps it); false once the reader said 关闭 or when there is nothing to lose.
    bool HoldsClose();

    // A window that the page asked for without the reader's act: one line offers it, with the
    // address and 打开; the page's further ones update that line and its count.
    void OfferWindow(const QString &address);
    // The reader acted in the page or moved the view: the page may start a download again, and
    // what it is refused from now on gets lines of its own.
    void ReaderActed();

Q_SIGNALS:
    // A line came or went.
    void linesChanged();
    // The reader chose 打开 on an offered window.
    void windowOpened(const QString &address);

private:
    void onDownloadRequested(QWebEngineDownloadRequest *download);
    // Opens the save dialog in `folder` with `name` offered; `answered` gets the path that the
    // reader confirmed, or "" when the dialog was cancelled, unless `context` is gone by then.
    void askWhereToSave(const QString &folder, const QString &name, QObject *context,
                        const std::function<void(const QString &)> &answered);
    // `target` is the path the user confirmed, or "" when the dialog was cancelled.
    void onAnswer(QWebEngineDownloadRequest *download, const QString &target);
    void onSaveAs(DownloadLine &line);
    // The names that the lines other than `except` will take once their transfers end.
    QStringList reservedNames(const DownloadLine *except = nullptr) const;
    // The file at `target` that the reader agreed to replace in the dialog, if any.
    std::optional<FileStamp> replacedBy(const QString &target) const;
    void addLine(QWidget *line);
    void removeLine(QWidget *line);
    // A download that the page may not start now: refused, and counted on the one line.
    void refuseDownload(QWebEngineDownloadRequest *download);
    NoticeLine *addNotice();
    // The lines of downloads on show, top to bottom.
    QList<DownloadLine *> lines() const;
    // Every line on show, the notices included.
    QList<QWidget *> allLines() const;
    bool keepsBytes() const;

    StagingFolder m_staging;
    QScrollArea *m_scroll = nullptr;
    // The lines, in the scrolled part.
    QVBoxLayout *m_lines = nullptr;
    // The newest line shows until the reader scrolls away from the end.
    bool m_showNewest = true;
    QPointer<QMessageBox> m_closeQuestion;
    bool m_discardAgreed = false;
    // From a request until its answer.
    bool m_asking = false;
    QPointer<QFileDialog> m_dialog;
    bool m_closing = false;
    // Until the page's next download without the reader's act.
    bool m_mayDownload = true;
    QPointer<NoticeLine> m_refusedDownloads;
    int m_refusedCount = 0;
    QPointer<NoticeLine> m_offeredWindow;
    int m_offeredCount = 0;
};

}  // namespace viewer
