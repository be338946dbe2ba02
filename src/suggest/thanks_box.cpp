#include "suggest/thanks_box.h"

#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QStringDecoder>

#include <optional>
#include <string_view>

namespace viewer {
namespace {

ThanksBoxHook g_hook;

QString FromCodePage(std::string_view text) {
    QStringDecoder decoder("GB18030");
    return decoder(QByteArrayView(text.data(), qsizetype(text.size())));
}

// Ends the box when its window is closed: a box left behind would be all that keeps the
// program running. A minimised window is hidden by the system, spontaneously, and keeps it.
class CloseWithOwner : public QObject {
public:
    CloseWithOwner(QWidget &owner, QMessageBox &box) : m_box(&box) {
        owner.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous() && m_box)
            m_box->done(QMessageBox::Ok);
        return false;
    }

private:
    QPointer<QMessageBox> m_box;
};

void ShowBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption, const QString &text) {
    QWidget *window = owner != nullptr ? owner->window() : nullptr;
    // On the heap: the window owns the box, and would delete it with itself.
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, QMessageBox::Ok, window);
    // Words from the server (an address) go in as they are, never as markup.
    box->setTextFormat(Qt::PlainText);
    // exec() would block the main window; a local loop keeps the caller waiting without that.
    box->setWindowModality(Qt::NonModal);
    // After the modality: setting it gives the box its default flags again.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);

    QEventLoop loop;
    bool dismissed = false;
    QObject::connect(box, &QMessageBox::finished, &loop, [&dismissed, &loop] {
        dismissed = true;
        loop.quit();
    });
    QObject::connect(box, &QObject::destroyed, &loop, [&dismissed, &loop] {
        dismissed = true;
        loop.quit();
    });
    std::optional<CloseWithOwner> closer;
    if (window != nullptr)
        closer.emplace(*window, *box);
    box->show();
    if (g_hook)
        QMetaObject::invokeMethod(
            box, [box] { g_hook(*box); }, Qt::QueuedConnection);
    if (!dismissed)
        loop.exec();
    delete box.data();
}

}  // namespace

void ShowThanksBox(QWidget *owner) {
    // "感谢您的支持~" and "反馈成功，谢谢您的反馈！", the texts fixed for it, in the code page.
    ShowBox(owner, QMessageBox::Information,
            FromCodePage("\xb8\xd0\xd0\xbb\xc4\xfa\xb5\xc4\xd6\xa7\xb3\xd6~"),
            FromCodePage("\xb7\xb4\xc0\xa1\xb3\xc9\xb9\xa6\xa3\xac\xd0\xbb\xd0\xbb\xc4\xfa"
                         "\xb5\xc4\xb7\xb4\xc0\xa1\xa3\xa1"));
}

void ShowFailureBox(QWidget *owner, const QString &text) {
    ShowBox(owner, QMessageBox::Warning, QStringLiteral("建议未能送达"), text);
}

void SetThanksBoxHookForTesting(ThanksBoxHook hook) {
    g_hook = std::move(hook);
}

}  // namespace viewer
