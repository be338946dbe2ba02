// Prints the text on the desktop's clipboard, as a paste would get it. The X11 tests read what a
// page shows this way, after selecting all of it and copying it as a reader would.
#include <QClipboard>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QTextStream(stdout) << QGuiApplication::clipboard()->text() << Qt::endl;
    return 0;
}
