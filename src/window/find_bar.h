#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineFindTextResult;
class QWebEnginePage;

namespace viewer {

// The find field that lies over the bottom of the web view: it searches the page as the user
// types and shows the active match and the count ("3/17", or 无匹配). Hidden until opened.
class FindBar : public QWidget {
    Q_OBJECT

public:
    FindBar(QWebEnginePage &page, QWidget &returnFocusTo, QWidget *parent = nullptr);

    // Shows the bar with the field focused and its text selected; a bar that was hidden searches
    // its text again.
    void Open();
    // Hides the bar, clears the page's highlights and gives the focus back to the view.
    void Close();
    // Opens the bar when hidden and moves to the next or the previous match.
    void FindNext();
    void FindPrevious();

    // The bar's height; it spans the view's width.
    static int BarHeight();

Q_SIGNALS:
    // The bar was shown or hidden.
    void visibilityChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Focuses the field; a hidden bar is shown with its text selected, and answers true.
    bool reveal();
    void find(bool backward);
    void showResult(const QWebEngineFindTextResult &result);

    QWebEnginePage &m_page;
    QWidget &m_returnFocusTo;
    QLineEdit *m_field = nullptr;
    QLabel *m_count = nullptr;
};

}  // namespace viewer
