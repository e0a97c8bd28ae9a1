#pragma once

#include <QString>

namespace kelmo {

// The help document for an executable: the PDF of the same name beside it. An installed
// program finds none there (documents do not go into bin/) and falls back to the same name
// in `docDir`, then to "kelmo.pdf" there. When no candidate exists the path beside the
// executable is returned, so that the desktop reports the missing file by its own name.
// This is the Japanese document.
QString HelpFilePath(const QString& executablePath, const QString& docDir);

// The help document in the user's language. `language` is a locale name as QLocale gives it
// ("ja", "ja_JP", "en_GB", ...): Japanese gets HelpFilePath's document, every other language
// the English one, "<name>.en.pdf", looked for the same way (beside the executable, then in
// `docDir` under the executable's name and under "kelmo.en.pdf"). When the document in that
// language is missing but the other one exists, the other one is returned; when neither
// exists, the path the preferred one would have beside the executable.
QString HelpFilePathForLanguage(const QString& executablePath, const QString& docDir,
                                const QString& language);

// Whether the desktop has a program set up to open files of the type of `file` (by its name
// and contents), as `xdg-mime query default TYPE` answers it: desktop launchers open a file
// with that program, and with none they fail without a word to the program that asked.
// Unknown when xdg-mime cannot be run or does not answer within a few seconds. (Outside a
// known desktop, xdg-open may still hand a file of a type nobody claims to a web browser;
// such a setup counts as none.)
enum class DesktopProgram { Found, None, Unknown };
DesktopProgram DesktopProgramFor(const QString& file);

// The folder the help document is installed in, found from the executable's folder
// through the relative path fixed at build time (bin/ -> share/doc/kelmo/).
QString InstalledDocDir(const QString& executablePath);

}  // namespace kelmo
