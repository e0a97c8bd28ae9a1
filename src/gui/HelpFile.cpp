#include "gui/HelpFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/Paths.h"

namespace kelmo {

QString HelpFilePath(const QString& executablePath, const QString& docDir) {
    const QString beside = QFile::decodeName(QByteArray::fromStdString(
        ReplaceExtension(QFile::encodeName(executablePath).toStdString(), ".pdf")));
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
