#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "core/system/SystemFile.h"

namespace kelmo::cli {

// Puts /dev/null, opened read-only, on each of the descriptors 0, 1 and 2 that the tool was
// started without (`kelmo-cli … >&-`; core/system/Environment.h), or ends the tool. Call it
// first thing in main.
void GuardStandardDescriptors();

// The buffer under kelmo-cli's standard output or error. A failed write must not pass unseen
// (a full disk behind `> /dev/full`), so the first failure is kept for the end of the run,
// when the descriptor is also closed to catch one reported only then.
class DescriptorBuffer final : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    // Writes what is left and closes the descriptor. The system's reason for the first write
    // that failed, if one did.
    std::optional<std::string> finish();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    SystemFile file_;
    std::array<char, 8192> buffer_{};
    std::optional<std::string> failure_;
};

// The standard output and error of kelmo-cli, in one order whether they go to a terminal,
// a pipe or a file: the error stream is unbuffered and tied to the output stream, whose
// buffer is written out before each write to the error stream and at the end; on a terminal
// the output stream, too, is written at once.
class StandardStreams {
public:
    StandardStreams();

    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }

    // Ends the run that returned `status`: when writing either stream failed, says so on the
    // error stream (as far as it still works) and returns 1.
    int finish(int status);

private:
    DescriptorBuffer outBuffer_;
    DescriptorBuffer errBuffer_;
    std::ostream out_;
    std::ostream err_;
};

}  // namespace kelmo::cli
