#include "window/page_boxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSize>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtMath>
#include <utility>

namespace viewer {

namespace {

// Chromium's own limit for a message box's text.
constexpr int kMaxMessageLength = 2000;
// The text's widest, and at most this part of the screen in each direction.
constexpr int kTextWidth = 480;
constexpr int kTextMinWidth = 280;

// The page's words as plain text, never read as markup: wrapped at words or, in a line without
// any, anywhere; selectable; scrolled once taller than half the screen, so that the box and its
// buttons always fit.
QWidget *MessageText(const QString &message, const QWidget &parent, QWidget &box) {
    auto *text = new QTextEdit(&box);
    text->setObjectName(QStringLiteral("message"));
    text->setReadOnly(true);
    text->setAcceptRichText(false);
    text->setFrameShape(QFrame::NoFrame);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::ClickFocus);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->viewport()->setAutoFillBackground(false);
    text->setPlainText(message);
    text->document()->setDocumentMargin(0);

    const QScreen *screen = parent.screen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() : QSize(800, 600);
    const int widest = qMin(kTextWidth, room.width() * 2 / 3);
    int natural = 0;
    for (const QString &line : message.split(u'\n'))
        natural = qMax(natural, text->fontMetrics().horizontalAdvance(line) + 2);
    const int width = qBound(qMin(kTextMinWidth, widest), natural, widest);
    text->document()->setTextWidth(width);
    const int height = qCeil(text->document()->size().height());
    const int tallest = room.height() / 2;
    if (height > tallest) {
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        const int bar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
        text->setFixedSize(width + bar, tallest);
    } else {
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setFixedSize(width, height);
    }
    return text;
}

}  // namespace

PageBoxes::PageBoxes(std::function<QWidget *()> boxParent, QObject *parent)
    : QObject(parent), m_boxParent(std::move(boxParent)) {}

QString PageBoxes::BoxTitle(const QUrl &origin) {
    // A data:, about: or file: page has no host of its own to name.
    const QString host = origin.host();
    if (host.isEmpty())
        return QStringLiteral("此网页显示");
    const QString who =
        origin.port() == -1 ? host : QStringLiteral("%1:%2").arg(host).arg(origin.port());
    return QStringLiteral("%1 显示").arg(who);
}

void PageBoxes::Alert(const QUrl &origin, const QString &message) {
    ask(Kind::Alert, origin, message, {});
}

bool PageBoxes::Confirm(const QUrl &origin, const QString &message) {
    return ask(Kind::Confirm, origin, message, {}).has_value();
}

bool PageBoxes::Prompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                       QString *result) {
    const std::optional<QString> answer = ask(Kind::Prompt, origin, message, defaultValue);
    if (answer && result != nullptr)
        *result = *answer;
    return answer.has_value();
}

void PageBoxes::PageChanged() {
    ++m_page;
    if (m_openBox)
        m_openBox->reject();
    // A page that reloads or moves itself keeps its clock and the reader's 禁止.
    if (!m_readerActed)
        return;
    m_silenced = false;
    m_sinceLastBox.invalidate();
}

void PageBoxes::ReaderActed() {
    m_readerActed = true;
}

std::optional<QString> PageBoxes::ask(Kind kind, const QUrl &origin, const QString &message,
                                      const QString &defaultValue) {
    QWidget *parent = m_boxParent ? m_boxParent() : nullptr;
    // One box at a time: a frame in another process may ask while the first is open, and no
    // page's box comes over one of the program's (a save dialog, a question).
    if (m_silenced || m_openBox || parent == nullptr || !parent->window()->isVisible() ||
        QApplication::activeModalWidget() != nullptr)
        return std::nullopt;

    QDialog box(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
    box.setObjectName(QStringLiteral("pageQuestion"));
    box.setWindowTitle(BoxTitle(origin));
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(MessageText(message.left(kMaxMessageLength), *parent, box));

    QLineEdit *field = nullptr;
    if (kind == Kind::Prompt) {
        field = new QLineEdit(defaultValue, &box);
        field->setObjectName(QStringLiteral("field"));
        field->setAccessibleName(message.left(kMaxMessageLength));
        field->selectAll();
        layout->addWidget(field);
    }

    // A page that asks again at once may be one that never stops asking.
    QCheckBox *stop = nullptr;
    if (m_sinceLastBox.isValid() && m_sinceLastBox.elapsed() < kRepeatWindowMs) {
        stop = new QCheckBox(QStringLiteral("禁止此页再显示对话框"), &box);
        stop->setObjectName(QStringLiteral("stopBoxes"));
        layout->addWidget(stop);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("确定"), &box);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    buttons->addWidget(ok);
    if (kind != Kind::Alert) {
        auto *cancel = new QPushButton(QStringLiteral("取消"), &box);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setAutoDefault(false);
        QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
        buttons->addWidget(cancel);
    }
    layout->addLayout(buttons);
    // Fixed, as the input box: window managers then offer no maximise for it.
    box.setFixedSize(box.sizeHint().expandedTo(QSize(320, 0)));
    if (field != nullptr)
        field->setFocus();
    else
        ok->setFocus();

    m_openBox = &box;
    const int page = m_page;
    // exec() keeps the engine's events flowing while the reader reads.
    const bool confirmed = box.exec() == QDialog::Accepted;
    m_openBox = nullptr;
    m_readerActed = false;
    // A box closed because its page was left tells nothing about the page now on screen.
    if (page != m_page)
        return std::nullopt;
    if (stop != nullptr && stop->isChecked())
        m_silenced = true;
    m_sinceLastBox.start();
    if (!confirmed)
        return std::nullopt;
    return field != nullptr ? field->text() : QString();
}

}  // namespace viewer
