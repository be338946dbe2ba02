#include "app/window_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace viewer {

MakeStartWindow *LoadWindowModule(QString &error) {
    // The module stays loaded until the process ends: the engine's libraries cannot be unloaded.
    QLibrary module(QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                        .filePath(QStringLiteral(VIEWER_WINDOW_MODULE))));
    // Every symbol at once, so that a module from another build fails here and not at a call.
    module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    auto *entry = reinterpret_cast<MakeStartWindow *>(module.resolve(kMakeStartWindowEntry));
    if (entry == nullptr)
        error = module.errorString();
    return entry;
}

}  // namespace viewer
