/*
 * Shows Qt's file dialog for a page's file field and returns the paths the reader accepted.
 * AcceptedPatterns turns the field's accepted types into glob patterns. ChooseFiles maps the
 * selection mode to a file mode, offers those patterns as the first filter with all files second,
 * and preselects the first earlier file. A dialog that is not accepted gives an empty list.
 */
#include "window/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>

namespace viewer {

namespace {

// The name patterns of a file field's accepted types (".png", "image/png", "image/*").
QStringList AcceptedPatterns(const QStringList &acceptedTypes) {
    const QMimeDatabase mimeTypes;
    QStringList patterns;
    for (const QString &type : acceptedTypes) {
        if (type.startsWith(u'.')) {
            // An extension becomes a glob: ".png" gives "*.png".
            patterns << u'*' + type;
        } else if (type.endsWith(QLatin1String("/*"))) {
            const QString group = type.chopped(1);
            for (const QMimeType &mimeType : mimeTypes.allMimeTypes())
                if (mimeType.name().startsWith(group))
                    patterns << mimeType.globPatterns();
        } else if (const QMimeType mimeType = mimeTypes.mimeTypeForName(type); mimeType.isValid()) {
            // A name the database does not know gives an invalid type and adds nothing.
            patterns << mimeType.globPatterns();
        }
    }
    // A wildcard group and an explicit type of the same group yield the same globs twice.
    patterns.removeDuplicates();
    return patterns;
}

}  // namespace

QStringList ChooseFiles(QWidget *parent, QWebEnginePage::FileSelectionMode mode,
                        const QStringList &oldFiles, const QStringList &acceptedMimeTypes) {
    // In Chinese from Qt's translations. The engine asks only after a click or a key of the reader.
    QFileDialog dialog(parent, QStringLiteral("选择文件"), QDir::homePath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    switch (mode) {
        case QWebEnginePage::FileSelectOpen:
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case QWebEnginePage::FileSelectOpenMultiple:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case QWebEnginePage::FileSelectUploadFolder:
            dialog.setWindowTitle(QStringLiteral("选择文件夹"));
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
        case QWebEnginePage::FileSelectSave:
            dialog.setWindowTitle(QStringLiteral("保存文件"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
    }
    // With no pattern, from no types or from unknown ones only, no filter is set and every file
    // shows.
    if (const QStringList patterns = AcceptedPatterns(acceptedMimeTypes); !patterns.isEmpty())
        dialog.setNameFilters({QStringLiteral("可选的文件 (%1)").arg(patterns.join(u' ')),
                               QStringLiteral("所有文件 (*)")});
    if (!oldFiles.isEmpty())
        dialog.selectFile(oldFiles.first());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

}  // namespace viewer
