#include "app/window_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace viewer {

std::unique_ptr<StartWindow> MakeModuleWindow(QString &failure) {
    // The module stays loaded until the process ends: the engine's libraries cannot be unloaded.
    QLibrary module(QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                        .filePath(QStringLiteral(VIEWER_WINDOW_MODULE))));
    // Every symbol at once, so that a module from another build fails here and not at a call.
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    auto *make = reinterpret_cast<MakeStartWindow *>(module.resolve(kMakeStartWindowEntry));
    if (make == nullptr) {
        failure = module.errorString();
        return nullptr;
    }
    return std::unique_ptr<StartWindow>(make());
}

}  // namespace viewer
