#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <optional>

#include "app/AppPaths.h"
#include "app/DblChkNF.h"
#include "support/AviFixtures.h"

using kelmo::DblChkNF;

TEST(DblChkNF, LockNameIsTheFileNameWithExtension) {
    EXPECT_EQ(DblChkNF::LockName("/opt/kelmo/bin/kelmo"), "kelmo");
    EXPECT_EQ(DblChkNF::LockName("/home/u/x.y/KELMO.exe"), "KELMO.exe");
    EXPECT_EQ(DblChkNF::LockName("kelmo"), "kelmo");
}

TEST(DblChkNF, SecondHolderOfTheSameNameIsRefusedAnotherNameIsNot) {
    fixtures::TempDir dir;
    const std::string folder = dir.path().string();
    {
        DblChkNF first("kelmo", folder);
        ASSERT_EQ(first.state(), DblChkNF::State::Acquired);
        // flock conflicts between open file descriptions, so a second guard in this process
        // stands for a second start.
        DblChkNF second("kelmo", folder);
        EXPECT_TRUE(second.isSecondInstance());
        DblChkNF upper("KELMO", folder);  // names are case-sensitive
        EXPECT_EQ(upper.state(), DblChkNF::State::Acquired);
        DblChkNF copy("kelmo-copy", folder);
        EXPECT_EQ(copy.state(), DblChkNF::State::Acquired);
    }
    // The first has ended: a new start runs.
    DblChkNF later("kelmo", folder);
    EXPECT_EQ(later.state(), DblChkNF::State::Acquired);
}

TEST(DblChkNF, LockIsNotInheritedByChildProcesses) {
    fixtures::TempDir dir;
    DblChkNF first("kelmo", dir.path().string());
    ASSERT_EQ(first.state(), DblChkNF::State::Acquired);
    // A child that outlives us (a PDF viewer started from the menu) must not hold the lock.
    EXPECT_EQ(fixtures::run("ls -l /proc/self/fd | grep -c " +
                            fixtures::shellQuote(first.lockPath()) + " >/dev/null"),
              1);
}

class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        saved_runtime_ = getenvOrNull("XDG_RUNTIME_DIR");
        saved_tmp_ = getenvOrNull("TMPDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", saved_runtime_);
        restore("TMPDIR", saved_tmp_);
    }
    static std::optional<std::string> getenvOrNull(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& v) {
        v ? ::setenv(name, v->c_str(), 1) : ::unsetenv(name);
    }
    fixtures::TempDir dir_;
    std::optional<std::string> saved_runtime_, saved_tmp_;
};

TEST_F(RuntimeFolder, WithoutXdgRuntimeDirAPrivateFolderUnderTmpIsMade) {
    const std::string folder = DblChkNF::runtimeFolder();
    EXPECT_EQ(folder, (dir_ / ("kelmo-" + std::to_string(::getuid()))).string());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(DblChkNF::runtimeFolder(), folder);  // found again on the next start
}

TEST_F(RuntimeFolder, AFolderOthersCanEnterOrASymlinkIsNotUsed) {
    const auto folder = dir_ / ("kelmo-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(DblChkNF::runtimeFolder(), "");
    DblChkNF guard("kelmo");
    EXPECT_EQ(guard.state(), DblChkNF::State::Unavailable);  // runs unguarded

    ::rmdir(folder.c_str());
    const auto elsewhere = dir_ / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0700);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(DblChkNF::runtimeFolder(), "");
}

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
        EXPECT_EQ(kelmo::ChangeFileExt(QString::fromUtf8(c.executable), QStringLiteral(".pdf")),
                  QString::fromUtf8(c.help))
            << c.executable;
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
