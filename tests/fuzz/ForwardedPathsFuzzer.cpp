// The message a second start sends to the running window, read from untrusted bytes: what
// the reader takes is exactly what the writer makes of the paths it found, and every path it
// hands on is one the writer would send. Paths made from the input travel through a message
// and back unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "core/system/ForwardedPaths.h"

namespace {

namespace fp = kelmo::forwarded_paths;

void checkRead(std::string_view message) {
    const std::optional<kelmo::ForwardedMessage> read = kelmo::DecodeMessage(message);
    FUZZ_CHECK(read.has_value() == kelmo::DecodePaths(message).has_value(),
               "the paths alone read as the message does");
    if (!read) {
        return;
    }
    const std::vector<std::string>& paths = read->paths;
    FUZZ_CHECK(fp::MessageSize(message) == message.size(), "the header gives the message size");
    FUZZ_CHECK(paths.size() <= fp::kMaxPaths, "no more paths than the limit");
    for (const std::string& path : paths) {
        FUZZ_CHECK(!path.empty() && path.front() == '/', "every path is absolute");
        FUZZ_CHECK(path.size() <= fp::kMaxPathSize, "every path is within the length limit");
        FUZZ_CHECK(path.find('\0') == std::string::npos, "no path holds a NUL");
    }
    // The format has one spelling for each message, so a message that reads is byte for byte
    // what the writer makes of it: a start without files sends the header alone, or the
    // header and its activation token; nothing else reads as no paths.
    if (!read->activationToken.empty()) {
        FUZZ_CHECK(paths.empty(), "a token comes only without paths");
        FUZZ_CHECK(kelmo::EncodeShowRequest(read->activationToken) == message,
                   "a request to show the window that reads is written back");
        return;
    }
    FUZZ_CHECK(paths.empty() == (message.size() == fp::kHeaderSize),
               "only the header alone carries no paths");
    FUZZ_CHECK(kelmo::EncodePaths(paths) == message, "a message that reads is written back");
}

// Paths from the input's NUL-separated pieces, each made absolute.
void checkRoundTrip(std::string_view input) {
    std::vector<std::string> paths;
    std::size_t total = fp::kHeaderSize;
    bool fits = true;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        paths.push_back("/" + std::string(input.substr(0, end)));
        total += 4 + paths.back().size();
        fits = fits && paths.back().size() <= fp::kMaxPathSize;
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    fits = fits && paths.size() <= fp::kMaxPaths && total <= fp::kMaxMessageSize;
    std::string message;
    try {
        message = kelmo::EncodePaths(paths);
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(!fits, "only paths beyond the limits are refused");
        return;
    }
    FUZZ_CHECK(fits, "paths beyond the limits are refused");
    FUZZ_CHECK(message.size() == total, "the message holds the paths and nothing more");
    FUZZ_CHECK(kelmo::DecodePaths(message) == paths, "the paths read back unchanged");
    // A message cut short, or with a byte more, is never taken.
    FUZZ_CHECK(!kelmo::DecodePaths(std::string_view(message).substr(0, message.size() - 1)),
               "a message cut short is refused");
    FUZZ_CHECK(!kelmo::DecodePaths(message + '/'), "a message with a byte more is refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkRead(input);
    checkRoundTrip(input);
    return 0;
}
