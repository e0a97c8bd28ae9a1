#include "gui/HelpFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <string_view>

#include "core/system/Paths.h"
#include "widgets/PathText.h"

namespace kelmo {

namespace {

constexpr std::string_view kJapaneseExtension = ".pdf";
constexpr std::string_view kEnglishExtension = ".en.pdf";
// xdg-mime is a short shell script; one that takes longer is stuck, and the window waits.
constexpr int kXdgMimeTimeoutMs = 5000;

struct HelpCandidates {
    QString beside;  // where the document would be beside the executable
    QString found;   // the first candidate that exists; empty when none does
};

// The document with `extension` for an executable: beside it under its name, else in
// `docDir` under the executable's name, else there under "kelmo".
HelpCandidates findHelp(const QString& executablePath, const QString& docDir,
                        std::string_view extension) {
    const QString beside = PathText(ReplaceExtension(PathBytes(executablePath), extension));
    if (QFileInfo(beside).isFile()) {
        return {beside, beside};
    }
    if (docDir.isEmpty()) {
        return {beside, {}};
    }
    const QDir dir(docDir);
    const QString installedName =
        QStringLiteral("kelmo") + QString::fromLatin1(extension.data(), extension.size());
    for (const QString& name : {QFileInfo(beside).fileName(), installedName}) {
        const QString candidate = dir.filePath(name);
        if (QFileInfo(candidate).isFile()) {
            return {beside, QDir::cleanPath(candidate)};
        }
    }
    return {beside, {}};
}

bool isJapanese(const QString& language) {
    // "ja", or "ja" followed by a territory or script ("ja_JP", "ja-JP").
    return language.left(2).compare(u"ja", Qt::CaseInsensitive) == 0 &&
           (language.size() == 2 || language[2] == u'_' || language[2] == u'-');
}

}  // namespace

QString HelpFilePath(const QString& executablePath, const QString& docDir) {
    const HelpCandidates japanese = findHelp(executablePath, docDir, kJapaneseExtension);
    return japanese.found.isEmpty() ? japanese.beside : japanese.found;
}

QString HelpFilePathForLanguage(const QString& executablePath, const QString& docDir,
                                const QString& language) {
    const bool japaneseFirst = isJapanese(language);
    const HelpCandidates preferred =
        findHelp(executablePath, docDir, japaneseFirst ? kJapaneseExtension : kEnglishExtension);
    if (!preferred.found.isEmpty()) {
        return preferred.found;
    }
    const HelpCandidates other =
        findHelp(executablePath, docDir, japaneseFirst ? kEnglishExtension : kJapaneseExtension);
    return other.found.isEmpty() ? preferred.beside : other.found;
}

DesktopProgram DesktopProgramFor(const QString& file) {
#ifdef _WIN32
    // There is no xdg-mime to ask; the shell's open verb itself fails for a file type that has
    // no program, and QDesktopServices reports that.
    Q_UNUSED(file);
    return DesktopProgram::Unknown;
#else
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForStarted(kXdgMimeTimeoutMs)) {
        return DesktopProgram::Unknown;
    }
    if (!query.waitForFinished(kXdgMimeTimeoutMs) || query.exitStatus() != QProcess::NormalExit) {
        query.kill();
        query.waitForFinished();
        return DesktopProgram::Unknown;
    }
    // The answer is the program's desktop file, or nothing; the exit code differs between
    // desktops for "nothing", the output does not.
    return query.readAllStandardOutput().trimmed().isEmpty() ? DesktopProgram::None
                                                             : DesktopProgram::Found;
#endif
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
