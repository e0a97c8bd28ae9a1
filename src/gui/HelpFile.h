#pragma once

#include <QString>

namespace kelmo {

// The help document for an executable: the PDF of the same name beside it. An installed
// program finds none there (documents do not go into bin/) and falls back to the same name
// in `docDir`, then to "kelmo.pdf" there. When no candidate exists the path beside the
// executable is returned, so that the desktop reports the missing file by its own name.
QString HelpFilePath(const QString& executablePath, const QString& docDir);

// The folder the help document is installed in, found from the executable's folder
// through the relative path fixed at build time (bin/ -> share/doc/kelmo/).
QString InstalledDocDir(const QString& executablePath);

}  // namespace kelmo
