#pragma once

#include <QWidget>
#include <memory>
#include <vector>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace viewer {

// The downloads of the view's profile: each one asks where to save (Qt's own save dialog, in the
// user's download folder, with the server's file name) and then gets a line in this strip, which
// lies over the bottom of the view like the find field: the name, the progress and 取消 while it
// runs; where the file went and 打开文件夹 when it is done. A finished line goes away by itself
// after a while. A download that is cancelled, fails or is still running when the window closes
// leaves no file behind; a file that the user chose to replace stays as it was.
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
    // The strip's height for the lines it holds; 0 when it holds none.
    int StripHeight() const;

    // How long a finished line stays.
    static constexpr int kFinishedLineMs = 10000;

Q_SIGNALS:
    // A line came or went.
    void linesChanged();

private:
    struct Line;

    void onDownloadRequested(QWebEngineDownloadRequest *download);
    // The path the user confirmed, or "" when the dialog was cancelled.
    QString askWhereToSave(const QString &name);
    void addLine(QWebEngineDownloadRequest &download, const QString &target);
    void update(Line &line);
    void removePart(Line &line);
    void removeLine(const Line *line);

    std::vector<std::unique_ptr<Line>> m_lines;
    bool m_asking = false;
    bool m_closing = false;
};

}  // namespace viewer
