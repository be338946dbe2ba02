#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace viewer {

// A line of the strip over the bottom of the view that tells what was refused for the reader
// (a window that the page asked for, downloads that it started by itself), with a detail and at
// most one button. It goes as a finished download's line goes: ten seconds after its last news,
// or on Esc.
class NoticeLine : public QWidget {
    Q_OBJECT

public:
    explicit NoticeLine(QWidget *parent = nullptr);

    // New words for the line; the ten seconds begin again.
    void Tell(const QString &what, const QString &detail = {});
    // The line's one button, named `name`; a click on it makes the line go.
    QPushButton *SetButton(const QString &text, const char *name);
    QString What() const;

Q_SIGNALS:
    // The line has nothing more to show.
    void leaving();

private:
    void leave();

    QLabel *m_what = nullptr;
    QLabel *m_detail = nullptr;
    QPushButton *m_button = nullptr;
    QTimer *m_timer = nullptr;
    bool m_left = false;
};

}  // namespace viewer
