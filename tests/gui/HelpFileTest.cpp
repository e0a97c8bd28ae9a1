#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "core/system/Paths.h"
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

TEST(HelpFile, LanguagePicksItsDocumentAndFallsBackToTheOther) {
    // Which documents exist (relative to the install prefix), the language asked for, and
    // the document expected.
    const struct {
        std::vector<const char*> present;
        const char* language;
        const char* expected;
    } cases[] = {
        {{"share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "ja",
         "share/doc/kelmo/kelmo.pdf"},
        {{"share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "ja_JP",
         "share/doc/kelmo/kelmo.pdf"},
        {{"share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "en_GB",
         "share/doc/kelmo/kelmo.en.pdf"},
        {{"share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "de",
         "share/doc/kelmo/kelmo.en.pdf"},
        {{"share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "",
         "share/doc/kelmo/kelmo.en.pdf"},
        // Another language whose code merely begins with "ja" (Jamaican Creole).
        {{"share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "jam",
         "share/doc/kelmo/kelmo.en.pdf"},
        // One document missing: the other one rather than none.
        {{"share/doc/kelmo/kelmo.pdf"}, "en", "share/doc/kelmo/kelmo.pdf"},
        {{"share/doc/kelmo/kelmo.en.pdf"}, "ja", "share/doc/kelmo/kelmo.en.pdf"},
        // Neither: the preferred name beside the executable, for the desktop to report.
        {{}, "ja", "bin/kelmo.pdf"},
        {{}, "en", "bin/kelmo.en.pdf"},
        // A document beside the executable wins over the installed one, in each language.
        {{"bin/kelmo.en.pdf", "share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "en",
         "bin/kelmo.en.pdf"},
        {{"bin/kelmo.en.pdf", "share/doc/kelmo/kelmo.pdf", "share/doc/kelmo/kelmo.en.pdf"},
         "ja",
         "share/doc/kelmo/kelmo.pdf"},
    };
    for (const auto& c : cases) {
        fixtures::TempDir prefix;
        const QString root = QString::fromStdString(prefix.path().string());
        QDir().mkpath(root + "/bin");
        QDir().mkpath(root + "/share/doc/kelmo");
        for (const char* file : c.present) {
            QFile(root + u'/' + QString::fromUtf8(file)).open(QIODevice::WriteOnly);
        }
        const QString executable = root + "/bin/kelmo";
        EXPECT_EQ(kelmo::HelpFilePathForLanguage(executable, kelmo::InstalledDocDir(executable),
                                                 QString::fromUtf8(c.language)),
                  root + u'/' + QString::fromUtf8(c.expected))
            << "language '" << c.language << "', " << c.present.size() << " document(s)";
    }
}
