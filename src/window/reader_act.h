#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringView>

class QWebEngineScriptCollection;

namespace viewer {

// The reader's act: a click, or Enter or Space, on something made to act (a link, a button, a
// form control, an image-map area, an element with a click handler of its own; never the page's
// body, root element or document), and what the page does within that event's own handling.
// What only the reader may do (a window, a download after the first) comes from an act; a timer,
// a later script or a click on plain content is none, whatever the engine's activation says.
//
// A script of ours in every frame, in the application world where page scripts cannot reach it,
// sees the reader's trusted events before the page does and reports, behind the page's secret
// token:
//   "act ID"     frame ID's act begins
//   "act-end ID" it has been handled
//   "leaving ID" frame ID's beforeunload is being handled: the engine may ask its leave question
//   "left ID"    it has been handled
// Within the application world it also offers `viewerReaderAct`: `active()` while an act of this
// frame is handled, and `onBegin(f)` / `onEnd(f)` to run our own steps at its edges.
class ReaderActs : public QObject {
    Q_OBJECT

public:
    explicit ReaderActs(QObject *parent = nullptr);

    // The script for every frame, run from each document's creation; `token` begins each report.
    static QString FrameScript(const QString &token);
    // One report, the token taken off; false when it is not one of the above.
    bool TakeReport(QStringView report);
    // Whether an act is being handled in any frame of the page.
    bool InAct() const;

    // The engine asks its leave question: true, once, when a frame's beforeunload is being
    // handled, so that the question is the engine's; a page's confirm() in the same words is not.
    bool TakeLeaving();

    // An act that never reports its end (its frame went) counts this long; so does a
    // beforeunload.
    static constexpr qint64 kLongestActMs = 1000;
    static constexpr qint64 kLongestLeavingMs = 3000;

Q_SIGNALS:
    // The reader acted in the page.
    void acted();

private:
    QHash<QString, QElapsedTimer> m_open;
    QHash<QString, QElapsedTimer> m_leaving;
};

// Puts ReaderActs::FrameScript into every frame.
void InsertReaderActs(QWebEngineScriptCollection &scripts, const QString &token);

}  // namespace viewer
