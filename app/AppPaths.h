#pragma once

#include <QString>

namespace kelmo {

// The path with the extension of its file name replaced by `extension` (".pdf"); a file name
// without a dot gets it appended. A dot in a folder name does not count.
// "/opt/kelmo/bin/kelmo" -> "/opt/kelmo/bin/kelmo.pdf", "/a.b/KELMO.exe" -> "/a.b/KELMO.pdf".
QString ChangeFileExt(const QString& path, const QString& extension);

// The help document for an executable: the PDF of the same name beside it. An installed
// program finds none there (documents do not go into bin/) and falls back to the same name
// in `docDir`, then to "kelmo.pdf" there. When no candidate exists the path beside the
// executable is returned, so that the desktop reports the missing file by its own name.
QString HelpFilePath(const QString& executablePath, const QString& docDir);

// The folder the help document is installed in, found from the executable's folder
// through the relative path fixed at build time (bin/ -> share/doc/kelmo/).
QString InstalledDocDir(const QString& executablePath);

}  // namespace kelmo
