/*
 * One row of the strip over the bottom of the view. It holds a label for what happened, a
 * plain-text detail that may shrink, and an optional button added on the right. Tell sets the
 * words and restarts a single-shot timer. The timer running out, or a click on the button, calls
 * leave, which emits leaving once.
 */
#include "window/notice_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "window/download_line.h"

namespace viewer {

NoticeLine::NoticeLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("提示行"));
    setFixedHeight(DownloadLine::kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    m_what = new QLabel(this);
    m_what->setObjectName(QStringLiteral("提示"));
    row->addWidget(m_what);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("提示详情"));
    m_detail->setTextFormat(Qt::PlainText);
    // A long address must not push the button off the line.
    m_detail->setMinimumWidth(0);
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_detail, 1);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The timer is not started here, so a line that is never told stays until its button is
    // clicked.
    m_timer->setInterval(DownloadLine::kFinishedLineMs);
    connect(m_timer, &QTimer::timeout, this, &NoticeLine::leave);
}

void NoticeLine::Tell(const QString &what, const QString &detail) {
    m_what->setText(what);
    m_detail->setText(detail);
    m_detail->setToolTip(detail);
    m_timer->start();
}

QPushButton *NoticeLine::SetButton(const QString &text, const char *name) {
    // The button is made on the first call only, after the stretching detail so that it sits at
    // the right end. Later calls retitle and rename that same button.
    if (m_button == nullptr) {
        m_button = new QPushButton(this);
        m_button->setAutoDefault(false);
        layout()->addWidget(m_button);
        connect(m_button, &QPushButton::clicked, this, &NoticeLine::leave);
    }
    m_button->setText(text);
    m_button->setObjectName(QString::fromUtf8(name));
    return m_button;
}

QString NoticeLine::What() const {
    return m_what->text();
}

void NoticeLine::leave() {
    // The timer and the button can both reach this point; the flag makes leaving fire at most
    // once, even if Tell restarts the timer later.
    if (m_left)
        return;
    m_left = true;
    Q_EMIT leaving();
}

}  // namespace viewer
