#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace viewer {

// The boxes that a page's own script asks for, alert(), confirm() and prompt(), shown over the
// main window in Chinese with the reader's answer going back to the page. Esc and the close box
// cancel. From the second box that a page asks within a short time, the box offers to stop the
// page's boxes; once the reader has taken that offer, further boxes are answered as cancelled
// without showing. The clock and the offer taken hold across the page's own reloads and
// navigations, and end only when the reader moves the view or acts in the page. A box is not
// shown while the window is off screen or another box is open over it, and one still open
// closes, as cancelled, when its page is left. Its text is wrapped and bounded to the screen,
// and scrolls past that.
class PageBoxes : public QObject {
    Q_OBJECT

public:
    // `boxParent` gives the widget that the boxes stand over, or null when there is none.
    explicit PageBoxes(std::function<QWidget *()> boxParent, QObject *parent = nullptr);

    void Alert(const QUrl &origin, const QString &message);
    bool Confirm(const QUrl &origin, const QString &message);
    // Confirmed: the field's text goes into *result and the answer is true.
    bool Prompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                QString *result);

    // Another document has taken the page's place (a link, a step, a reload): a box still open
    // is closed as cancelled, and the page's boxes start afresh when the reader brought it.
    void PageChanged();
    // The reader acted in the page or moved the view (reader_act.h).
    void ReaderActed();

    // The title of every box: who asks, as browsers name it.
    static QString BoxTitle(const QUrl &origin);
    // A later box of a page that asks again within this time offers to stop its boxes.
    static constexpr qint64 kRepeatWindowMs = 3000;

private:
    enum class Kind { Alert, Confirm, Prompt };
    // The field's text when the reader confirmed, nullopt when the box was cancelled or not shown.
    std::optional<QString> ask(Kind kind, const QUrl &origin, const QString &message,
                               const QString &defaultValue);

    std::function<QWidget *()> m_boxParent;
    // The reader chose to hear no more from this page.
    bool m_silenced = false;
    // Since the page's last box was closed.
    QElapsedTimer m_sinceLastBox;
    QPointer<QDialog> m_openBox;
    // Counts the documents that took the page's place.
    int m_page = 0;
    // Since the page's last box was closed.
    bool m_readerActed = true;
};

}  // namespace viewer
