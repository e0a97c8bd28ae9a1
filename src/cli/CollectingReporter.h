#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/patch/AviPatcher.h"

namespace kelmo::cli {

// Keeps what the window would show in a box (its caption, the message, the path and the
// reason) as one line each, until the command prints it.
class CollectingReporter final : public PatchReporter {
public:
    void warning(const std::string& message, const std::string& path,
                 const std::string& reason) override;
    void error(const std::string& message, const std::string& path,
               const std::string& reason) override;
    void failed(const Error& failure, const std::string& path) override;
    // The lines kept since the last call, oldest first.
    std::vector<std::string> take() { return std::exchange(lines_, {}); }

private:
    std::vector<std::string> lines_;
};

}  // namespace kelmo::cli
