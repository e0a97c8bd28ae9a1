#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"

// A private folder for the files a fuzz target hands to the code under test, made once per
// process and removed when it ends. It lies in $KELMO_FUZZ_SCRATCH when that is set (the
// fuzz script's own folder, which it removes even after a crash), else on a tmpfs
// (/dev/shm) when there is one, so the many small writes of a fuzzing run never reach a
// disk, else in $TMPDIR or /tmp.
class ScratchFolder {
public:
    static ScratchFolder& instance() {
        static ScratchFolder folder;
        return folder;
    }

    std::string path(std::string_view name) const { return folder_ + "/" + std::string(name); }

    // Makes `path` hold exactly `bytes`, with mode 0600.
    static void write(const std::string& path, std::span<const std::uint8_t> bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FUZZ_CHECK(fd >= 0, "cannot create a scratch file");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            FUZZ_CHECK(n > 0, "cannot write a scratch file");
            done += static_cast<std::size_t>(n);
        }
        ::fchmod(fd, 0600);  // an earlier input may have left another mode
        ::close(fd);
    }

    static std::vector<std::uint8_t> read(const std::string& path) {
        std::vector<std::uint8_t> bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0, "cannot open a scratch file");
        std::uint8_t buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            FUZZ_CHECK(n >= 0, "cannot read a scratch file");
            if (n == 0) {
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        ::close(fd);
        return bytes;
    }

    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    ScratchFolder() {
        const char* chosen = std::getenv("KELMO_FUZZ_SCRATCH");
        std::string base = chosen != nullptr && *chosen == '/' ? chosen : "/dev/shm";
        if (::access(base.c_str(), W_OK | X_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
        }
        std::string pattern = base + "/kelmo-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder");
        folder_ = pattern;
    }

    std::string folder_;
};
