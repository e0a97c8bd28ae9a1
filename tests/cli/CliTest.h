#pragma once

// Runs the built kelmo-cli on copies of AVI files made by ffmpeg: the fixture of the
// command line tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AviFixtures.h"

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
    const fixtures::Bytes b = fixtures::readFile(path);
    return std::string(b.begin(), b.end());
}

// Runs the built kelmo-cli with `args` (already quoted as needed) in `dir`, under `wrapper`
// (a command such as strace) when given, with a private
// config folder so that no stored settings of the person running the tests leak in, and a
// private journal.
inline CliRun runCli(const fixtures::TempDir& dir, const std::string& args,
                     const std::string& wrapper = {}) {
    using fixtures::shellQuote;
    const auto outFile = dir / ".out";
    const auto errFile = dir / ".err";
    const std::string cmd = "cd " + shellQuote(dir.path().string()) +
                            " && XDG_CONFIG_HOME=" + shellQuote((dir / ".config").string()) +
                            " XDG_STATE_HOME=" + shellQuote((dir / ".state").string()) + " " +
                            wrapper + " " + shellQuote(KELMO_CLI_PATH) + " " + args + " >" +
                            shellQuote(outFile.string()) + " 2>" + shellQuote(errFile.string()) +
                            " </dev/null";
    CliRun run;
    run.status = fixtures::run(cmd);
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    return run;
}

class CliTest : public testing::Test {
protected:
    // One file per FourCC from ffmpeg, made once and copied for each test. Made in SetUp,
    // not SetUpTestSuite, so that a failure fails the tests instead of skipping them.
    void SetUp() override {
        if (samples_ == nullptr) {
            samples_ = new fixtures::TempDir;
            for (const char* tag : {"XVID", "DIVX", "DIV3", "DX50"}) {
                fixtures::makeFfmpegAvi(*samples_ / (std::string(tag) + ".avi"), tag);
            }
        }
    }
    static void TearDownTestSuite() {
        delete samples_;
        samples_ = nullptr;
    }

    std::filesystem::path sample(const char* tag, const std::string& as) {
        const auto target = dir / as;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(*samples_ / (std::string(tag) + ".avi"), target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    fixtures::TempDir dir;
    inline static fixtures::TempDir* samples_ = nullptr;
};
