#include "window/find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

namespace viewer {

namespace {

constexpr int kBarHeight = 30;

QToolButton *AddToolButton(QHBoxLayout &row, QWidget *parent, const QString &text,
                           const QString &name, const QString &tip) {
    auto *button = new QToolButton(parent);
    button->setText(text);
    // A reader hears what the button does, not its arrow.
    button->setAccessibleName(name);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // The keys of the field do the same; the buttons are for the mouse.
    button->setFocusPolicy(Qt::NoFocus);
    row.addWidget(button);
    return button;
}

}  // namespace

FindBar::FindBar(QWebEnginePage &page, QWidget &returnFocusTo, QWidget *parent)
    : QWidget(parent), m_page(page), m_returnFocusTo(returnFocusTo) {
    setObjectName(QStringLiteral("查找栏"));
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    auto *label = new QLabel(QStringLiteral("查找："), this);
    row->addWidget(label);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("查找框"));
    label->setBuddy(m_field);
    m_field->setAccessibleName(QStringLiteral("查找"));
    m_field->setAccessibleDescription(
        QStringLiteral("在页面中查找文字（Enter 下一个，Shift+Enter 上一个，Esc 关闭）"));
    m_field->setPlaceholderText(QStringLiteral("在页面中查找"));
    m_field->setMaximumWidth(260);
    m_field->installEventFilter(this);
    row->addWidget(m_field);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("查找结果"));
    m_count->setAccessibleName(QStringLiteral("查找结果"));
    m_count->setMinimumWidth(60);
    row->addWidget(m_count);
    QToolButton *previous =
        AddToolButton(*row, this, QStringLiteral("↑"), QStringLiteral("上一个匹配"),
                      QStringLiteral("上一个匹配（Shift+Enter 或 Shift+F3）"));
    QToolButton *next = AddToolButton(*row, this, QStringLiteral("↓"), QStringLiteral("下一个匹配"),
                                      QStringLiteral("下一个匹配（Enter 或 F3）"));
    row->addStretch(1);
    QToolButton *close = AddToolButton(*row, this, QStringLiteral("×"), QStringLiteral("关闭查找"),
                                       QStringLiteral("关闭查找（Esc）"));

    connect(m_field, &QLineEdit::textEdited, this, [this] { find(false); });
    connect(previous, &QToolButton::clicked, this, &FindBar::FindPrevious);
    connect(next, &QToolButton::clicked, this, &FindBar::FindNext);
    connect(close, &QToolButton::clicked, this, &FindBar::Close);
    connect(&m_page, &QWebEnginePage::findTextFinished, this, &FindBar::showResult);
    // A new document ends the engine's search; the open bar searches it again.
    connect(&m_page, &QWebEnginePage::loadFinished, this, [this] {
        if (isVisible())
            find(false);
    });
    hide();
}

int FindBar::BarHeight() {
    return kBarHeight;
}

void FindBar::Open() {
    // Opened again, it only selects its text for a new word.
    if (reveal())
        find(false);
    else
        m_field->selectAll();
}

bool FindBar::reveal() {
    if (!isHidden()) {
        m_field->setFocus(Qt::ShortcutFocusReason);
        return false;
    }
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    return true;
}

void FindBar::Close() {
    if (isHidden())
        return;
    // The empty search ends the engine's and clears its highlights.
    m_page.findText(QString());
    m_count->clear();
    const bool hadFocus = m_field->hasFocus();
    hide();
    if (hadFocus)
        m_returnFocusTo.setFocus(Qt::OtherFocusReason);
}

void FindBar::FindNext() {
    reveal();
    find(false);
}

void FindBar::FindPrevious() {
    reveal();
    find(true);
}

void FindBar::find(bool backward) {
    const QString text = m_field->text();
    if (text.isEmpty()) {
        m_page.findText(QString());
        m_count->clear();
        return;
    }
    m_page.findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void FindBar::showResult(const QWebEngineFindTextResult &result) {
    // A result may come for a search that the field has moved on from, or after the bar closed.
    if (isHidden() || m_field->text().isEmpty())
        return;
    if (result.numberOfMatches() == 0)
        m_count->setText(QStringLiteral("无匹配"));
    else
        m_count->setText(
            QStringLiteral("%1/%2").arg(result.activeMatch()).arg(result.numberOfMatches()));
}

void FindBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    Q_EMIT visibilityChanged();
}

void FindBar::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    Q_EMIT visibilityChanged();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event) {
    // Only key events are QKeyEvents: the type is looked at before the cast.
    if (watched != m_field ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto ours = [](const QKeyEvent &e) {
        return e.key() == Qt::Key_Escape || e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter;
    };
    // The field's own keys come before the window's: Esc here closes the field, not the load.
    if (event->type() == QEvent::ShortcutOverride && ours(*key)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && ours(*key)) {
        if (key->key() == Qt::Key_Escape)
            Close();
        else if (key->modifiers().testFlag(Qt::ShiftModifier))
            find(true);
        else
            find(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace viewer
