#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/Paths.h"
#include "gui/HelpFile.h"
#include "support/AviFixtures.h"

TEST(HelpFile, ExtensionIsReplacedOrAppended) {
    const struct {
        const char* executable;
        const char* help;
    } cases[] = {
        {"/opt/kelmo/bin/kelmo", "/opt/kelmo/bin/kelmo.pdf"},
        {"/home/u/Tools/KELMO.exe", "/home/u/Tools/KELMO.pdf"},
        {"/home/u/v1.2/kelmo", "/home/u/v1.2/kelmo.pdf"},  // a dot in a folder does not count
        {"/home/u/kelmo.tar.bin", "/home/u/kelmo.tar.pdf"},
        {"/home/u/.kelmo", "/home/u/.pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelmo::ReplaceExtension(c.executable, ".pdf"), c.help) << c.executable;
        // Nothing installed: the path beside the executable.
        EXPECT_EQ(kelmo::HelpFilePath(QString::fromUtf8(c.executable), QString()),
                  QString::fromUtf8(c.help));
    }
}

TEST(HelpFile, InstalledProgramFindsTheDocumentUnderShareDoc) {
    fixtures::TempDir prefix;
    const QString root = QString::fromStdString(prefix.path().string());
    QDir().mkpath(root + "/bin");
    QDir().mkpath(root + "/share/doc/kelmo");
    const QString executable = root + "/bin/kelmo";
    const QString docDir = kelmo::InstalledDocDir(executable);
    EXPECT_EQ(docDir, root + "/share/doc/kelmo");

    // No document anywhere: the name beside the executable, for the desktop to report.
    EXPECT_EQ(kelmo::HelpFilePath(executable, docDir), root + "/bin/kelmo.pdf");
    QFile(root + "/share/doc/kelmo/kelmo.pdf").open(QIODevice::WriteOnly);
    EXPECT_EQ(kelmo::HelpFilePath(executable, docDir), root + "/share/doc/kelmo/kelmo.pdf");
    // A renamed copy still finds the installed document.
    EXPECT_EQ(kelmo::HelpFilePath(root + "/bin/kelmo2", docDir),
              root + "/share/doc/kelmo/kelmo.pdf");
    // A document beside the executable wins.
    QFile(root + "/bin/kelmo.pdf").open(QIODevice::WriteOnly);
    EXPECT_EQ(kelmo::HelpFilePath(executable, docDir), root + "/bin/kelmo.pdf");
}
