#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo {

// The message a second start sends to the running instance: the paths it was given, as
// bytes the way the file system names them. All integers are little-endian u32:
//
//   8 bytes  magic "KELMOFWD"
//   u32      format version, 1
//   u32      size of the whole message in bytes, these header fields included
//   u32      number of paths
//   paths, each:
//     u32    length of the path in bytes, 1..kMaxPathSize
//     bytes  the path: absolute (IsAbsolutePath: "/..."; on Windows a drive or UNC path),
//            any byte but NUL, no terminator
//
// Nothing may follow the last path. The size in the header lets the reader stop reading
// as soon as the message is complete, and refuse an oversized one before taking it in.
// A message without paths (the header alone, 20 bytes) is from a start without files: it
// asks the running instance to show its window. The running instance answers a message it
// took with the single byte kAccepted; a request to show the window that the desktop did
// not let it fulfil, with kNotShown.
//
// Version 2 is version 1 followed by the activation token of the desktop that started the
// sender (XDG_ACTIVATION_TOKEN), without which a Wayland compositor lets no window come
// forward by itself:
//   u32      length of the token, 1..kMaxTokenSize
//   bytes    the token, printable ASCII (0x21..0x7E)
// Only a start without files with a token sends it; everything else stays version 1, which
// every running instance reads.
namespace forwarded_paths {
inline constexpr std::string_view kMagic = "KELMOFWD";
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kVersionWithToken = 2;
inline constexpr std::size_t kHeaderSize = 20;

inline constexpr std::size_t kMaxPaths = 10'000;
// Linux's PATH_MAX; longer names cannot be opened in one call anyway.
inline constexpr std::size_t kMaxPathSize = 4096;
// The most a reader ever holds of one message.
inline constexpr std::size_t kMaxMessageSize = 4 * 1024 * 1024;

inline constexpr std::size_t kMaxTokenSize = 1024;

inline constexpr char kAccepted = '\x06';
inline constexpr char kNotShown = '\x15';

// The size of the whole message that `header` begins, read from its first kHeaderSize bytes.
// Nothing when fewer bytes are given, the magic or version is wrong, or the size is below
// kHeaderSize or above kMaxMessageSize.
std::optional<std::size_t> MessageSize(std::string_view header);
}  // namespace forwarded_paths

// The message carrying `paths` in their order. Throws std::invalid_argument for a path that
// is empty, relative, longer than kMaxPathSize or holds a NUL, for more than kMaxPaths paths,
// or when the message would exceed kMaxMessageSize. An empty list is a valid message.
std::string EncodePaths(const std::vector<std::string>& paths);

// One of the messages that carry a list of paths too long for one.
struct PathsMessage {
    std::string bytes;
    std::size_t pathCount = 0;  // how many of the list's paths it carries
};

// `paths` in their order as messages of as many paths as kMaxPaths and kMaxMessageSize let
// each hold: a single message for a list that fits in one, also for an empty list. The
// pieces are cut from the first path on, so the list's first n pieces are the same whatever
// follows them. Throws std::invalid_argument, before any message is made, for a path that
// EncodePaths refuses.
std::vector<PathsMessage> EncodePathsInPieces(const std::vector<std::string>& paths);

// The message of a start without files, asking the running instance to show its window,
// with `activationToken`; a token that cannot travel (empty, longer than kMaxTokenSize, or
// other than printable ASCII) is left out, and the request goes without it.
std::string EncodeShowRequest(std::string_view activationToken);

// What one message carries.
struct ForwardedMessage {
    std::vector<std::string> paths;
    std::string activationToken;  // empty for none
};

// What `message` carries; nothing for anything but one complete, well-formed message within
// the limits. The message is untrusted: every length is checked against the bytes present
// before it is used.
std::optional<ForwardedMessage> DecodeMessage(std::string_view message);

// DecodeMessage's paths alone.
std::optional<std::vector<std::string>> DecodePaths(std::string_view message);

}  // namespace kelmo
