#include "core/system/ForwardedPaths.h"

#include <span>
#include <stdexcept>
#include <utility>

#include "core/ByteOrder.h"
#include "core/system/Paths.h"

namespace kelmo {
namespace forwarded_paths {
namespace {

// Every path takes its length field and at least the first byte of its root.
constexpr std::size_t kMinPathEntrySize = 4 + 1;

void AppendU32(std::string& out, std::size_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Why `path` cannot travel, or nullptr when it can.
const char* PathFault(std::string_view path) {
    if (path.empty()) {
        return "empty path";
    }
    if (path.size() > kMaxPathSize) {
        return "path too long";
    }
    if (!IsAbsolutePath(path)) {
        return "relative path";
    }
    if (path.find('\0') != std::string_view::npos) {
        return "path holds a NUL byte";
    }
    return nullptr;
}

// Whether `token` can travel in a message and be handed to the window system as it is.
bool IsTravellingToken(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenSize) {
        return false;
    }
    for (const char c : token) {
        if (c < 0x21 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::size_t> MessageSize(std::string_view header) {
    if (header.size() < kHeaderSize || header.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const std::uint32_t version = ReadLittleEndian32(header, 8);
    if (version != kVersion && version != kVersionWithToken) {
        return std::nullopt;
    }
    const std::size_t size = ReadLittleEndian32(header, 12);
    if (size < kHeaderSize || size > kMaxMessageSize) {
        return std::nullopt;
    }
    return size;
}

}  // namespace forwarded_paths

using namespace forwarded_paths;

namespace {

void CheckPaths(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        if (const char* fault = PathFault(path)) {
            throw std::invalid_argument(fault);
        }
    }
}

std::size_t MessageSizeFor(std::span<const std::string> paths) {
    std::size_t size = kHeaderSize;
    for (const std::string& path : paths) {
        size += 4 + path.size();
    }
    return size;
}

// The message of paths already checked, `size` bytes long.
std::string Encode(std::span<const std::string> paths, std::size_t size) {
    std::string message;
    message.reserve(size);
    message.append(kMagic);
    AppendU32(message, kVersion);
    AppendU32(message, size);
    AppendU32(message, paths.size());
    for (const std::string& path : paths) {
        AppendU32(message, path.size());
        message.append(path);
    }
    return message;
}

}  // namespace

std::string EncodePaths(const std::vector<std::string>& paths) {
    if (paths.size() > kMaxPaths) {
        throw std::invalid_argument("too many paths to forward");
    }
    CheckPaths(paths);
    const std::size_t size = MessageSizeFor(paths);
    if (size > kMaxMessageSize) {
        throw std::invalid_argument("paths too long to forward together");
    }
    return Encode(paths, size);
}

std::vector<PathsMessage> EncodePathsInPieces(const std::vector<std::string>& paths) {
    // All checked first: a list with a path that cannot travel is not sent in part.
    CheckPaths(paths);
    const std::span<const std::string> all(paths);
    std::vector<PathsMessage> messages;
    std::size_t first = 0;
    do {
        // Each message takes at least one path, so the list always comes to its end.
        static_assert(kHeaderSize + 4 + kMaxPathSize <= kMaxMessageSize);
        std::size_t count = 0;
        std::size_t size = kHeaderSize;
        while (first + count < all.size() && count < kMaxPaths &&
               size + 4 + all[first + count].size() <= kMaxMessageSize) {
            size += 4 + all[first + count].size();
            ++count;
        }
        messages.push_back({Encode(all.subspan(first, count), size), count});
        first += count;
    } while (first < all.size());
    return messages;
}

std::string EncodeShowRequest(std::string_view activationToken) {
    if (!IsTravellingToken(activationToken)) {
        return EncodePaths({});
    }
    const std::size_t size = kHeaderSize + 4 + activationToken.size();
    std::string message;
    message.reserve(size);
    message.append(kMagic);
    AppendU32(message, kVersionWithToken);
    AppendU32(message, size);
    AppendU32(message, 0);
    AppendU32(message, activationToken.size());
    message.append(activationToken);
    return message;
}

namespace {

// The length-prefixed field at `offset` (a 32-bit length, then its bytes), with `offset` moved
// past it; nothing when the message ends before it does.
std::optional<std::string_view> nextField(std::string_view message, std::size_t& offset) {
    if (message.size() - offset < 4) {
        return std::nullopt;
    }
    const std::size_t length = ReadLittleEndian32(message, offset);
    if (length > message.size() - offset - 4) {
        return std::nullopt;
    }
    const std::string_view field = message.substr(offset + 4, length);
    offset += 4 + length;
    return field;
}

}  // namespace

std::optional<ForwardedMessage> DecodeMessage(std::string_view message) {
    const std::optional<std::size_t> size = MessageSize(message);
    if (!size || *size != message.size()) {
        return std::nullopt;
    }
    const std::size_t count = ReadLittleEndian32(message, 16);
    const bool withToken = ReadLittleEndian32(message, 8) == kVersionWithToken;
    // A count the bytes present cannot hold is refused before anything is reserved for it;
    // a token comes only with a request without paths, as the writer sends it.
    if (count > kMaxPaths || count > (message.size() - kHeaderSize) / kMinPathEntrySize ||
        (withToken && count != 0)) {
        return std::nullopt;
    }
    ForwardedMessage decoded;
    std::vector<std::string>& paths = decoded.paths;
    paths.reserve(count);
    std::size_t offset = kHeaderSize;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> path = nextField(message, offset);
        if (!path || PathFault(*path) != nullptr) {
            return std::nullopt;
        }
        paths.emplace_back(*path);
    }
    if (withToken) {
        const std::optional<std::string_view> token = nextField(message, offset);
        if (!token || !IsTravellingToken(*token)) {
            return std::nullopt;
        }
        decoded.activationToken = *token;
    }
    if (offset != message.size()) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<std::vector<std::string>> DecodePaths(std::string_view message) {
    std::optional<ForwardedMessage> decoded = DecodeMessage(message);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded->paths);
}

}  // namespace kelmo
