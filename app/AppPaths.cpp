#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace kelmo {

QString ChangeFileExt(const QString& path, const QString& extension) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash) {
        return path.left(dot) + extension;
    }
    return path + extension;
}

QString HelpFilePath(const QString& executablePath, const QString& docDir) {
    const QString beside = ChangeFileExt(executablePath, QStringLiteral(".pdf"));
    if (QFileInfo(beside).isFile() || docDir.isEmpty()) {
        return beside;
    }
    const QDir dir(docDir);
    for (const QString& name : {QFileInfo(beside).fileName(), QStringLiteral("kelmo.pdf")}) {
        const QString candidate = dir.filePath(name);
        if (QFileInfo(candidate).isFile()) {
            return QDir::cleanPath(candidate);
        }
    }
    return beside;
}

QString InstalledDocDir(const QString& executablePath) {
#ifdef KELMO_DOCDIR_FROM_BINDIR
    const QString binDir = QFileInfo(executablePath).absolutePath();
    return QDir::cleanPath(binDir + u'/' + QStringLiteral(KELMO_DOCDIR_FROM_BINDIR));
#else
    Q_UNUSED(executablePath);
    return {};
#endif
}

}  // namespace kelmo
