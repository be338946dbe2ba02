#include "suggest/thanks_box.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QStringDecoder>

namespace viewer {
namespace {

ThanksBoxHook g_hook;

QString FromCodePage(std::string_view text) {
    QStringDecoder decoder("GB18030");
    return decoder(QByteArrayView(text.data(), qsizetype(text.size())));
}

void ShowBox(QMessageBox::Icon icon, std::string_view caption, std::string_view text) {
    QMessageBox box(icon, FromCodePage(caption), FromCodePage(text), QMessageBox::Ok);
    // exec() would block the main window; a local loop keeps the caller waiting without that.
    box.setWindowModality(Qt::NonModal);
    // After the modality: setting it gives the box its default flags again.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);

    QEventLoop loop;
    bool dismissed = false;
    QObject::connect(&box, &QMessageBox::finished, &loop, [&dismissed, &loop] {
        dismissed = true;
        loop.quit();
    });
    box.show();
    if (g_hook)
        QMetaObject::invokeMethod(
            &box, [&box] { g_hook(box); }, Qt::QueuedConnection);
    if (!dismissed)
        loop.exec();
}

}  // namespace

void ShowThanksBox() {
    // "感谢您的支持~" and "反馈成功，谢谢您的反馈！" in the code page.
    ShowBox(QMessageBox::Information, "\xb8\xd0\xd0\xbb\xc4\xfa\xb5\xc4\xd6\xa7\xb3\xd6~",
            "\xb7\xb4\xc0\xa1\xb3\xc9\xb9\xa6\xa3\xac\xd0\xbb\xd0\xbb\xc4\xfa"
            "\xb5\xc4\xb7\xb4\xc0\xa1\xa3\xa1");
}

void ShowFailureBox(std::string_view text) {
    // "建议未能送达" in the code page.
    ShowBox(QMessageBox::Warning, "\xbd\xa8\xd2\xe9\xce\xb4\xc4\xdc\xcb\xcd\xb4\xef", text);
}

void SetThanksBoxHookForTesting(ThanksBoxHook hook) {
    g_hook = std::move(hook);
}

}  // namespace viewer
