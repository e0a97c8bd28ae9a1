/*
 * Converts paths between Qt strings and byte strings, with the encoding chosen per platform at
 * compile time.
 */
#include "widgets/PathText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace kelmo {

std::string PathBytes(const QString& path) {
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

QString PathText(std::string_view path) {
    const auto size = static_cast<qsizetype>(path.size());
#ifdef _WIN32
    // Separators are not turned back: "a/b" passed through PathBytes returns here as "a\b".
    return QString::fromUtf8(path.data(), size);
#else
    return QFile::decodeName(QByteArray(path.data(), size));
#endif
}

}  // namespace kelmo
