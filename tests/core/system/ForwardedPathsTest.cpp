/*
 * Tests the binary message that carries a list of paths, or a request without paths and with an
 * optional activation token, from encoder to decoder. A message is a 20-byte header (magic,
 * version, total size, count) followed by entries of a 4-byte length and their bytes. Most
 * malformed cases take a valid message and change one thing through the helpers, so that a refusal
 * points at one rule. The replaced global operator new records the largest request while watching
 * is set, which lets a test put a bound on the decoder's memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/system/ForwardedPaths.h"

using kelmo::DecodePaths;
using kelmo::EncodePaths;
namespace fp = kelmo::forwarded_paths;

// The largest single request to operator new while a test watches; the decoder's memory must
// follow the bytes it was given, never a count or length it read.
namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largestRequest{0};

// Shared by both forms of operator new below. A request for 0 bytes is raised to 1 because
// malloc(0) may return null, which the throwing form would take for exhausted memory.
void* Allocate(std::size_t size) noexcept {
    if (watching && size > largestRequest) {
        largestRequest = size;
    }
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Replaces the global operator new for the whole test program, so that allocations made through it
// inside the decoder and the standard containers pass through Allocate. The deletes below must
// hand the memory to free, since it came from malloc.
void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

// Field offsets of the message layout, written out here so that the tests check the
// encoder against the documented layout rather than against itself.
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kSizeAt = 12;
constexpr std::size_t kCountAt = 16;
// The header ends before byte 20, where the first entry begins with its 4-byte length; the path
// bytes follow at 24.
constexpr std::size_t kFirstLengthAt = 20;
constexpr std::size_t kFirstPathAt = 24;

// Writes value with its lowest byte first, over 4 bytes that must already exist in message: 0x0102
// becomes 02 01 00 00.
void PutU32(std::string& message, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        message[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Writes size and count as given, without comparing them with anything, so a test can announce a
// size that the bytes do not match. resize makes room for the fields behind the magic before
// PutU32 fills them in.
std::string Header(std::uint32_t version, std::uint32_t size, std::uint32_t count) {
    std::string header(fp::kMagic);
    header.resize(fp::kHeaderSize);
    PutU32(header, kVersionAt, version);
    PutU32(header, kSizeAt, size);
    PutU32(header, kCountAt, count);
    return header;
}

// Paths "/", "/ab" and "/c" as a valid message; the cases below break one thing in it.
std::string Valid() {
    // Gives 38 bytes: the header, length 1 at 20 and "/" at 24, length 3 at 25 and "/ab" at 29,
    // length 2 at 32 and "/c" at 36. The fixed offsets in the malformed cases depend on this
    // layout.
    return EncodePaths({"/", "/ab", "/c"});
}

std::string Patched(std::size_t offset, std::uint32_t value) {
    std::string message = Valid();
    PutU32(message, offset, value);
    return message;
}

std::string WithByte(std::size_t offset, char byte) {
    std::string message = Valid();
    message[offset] = byte;
    return message;
}

}  // namespace

TEST(ForwardedPaths, LayoutIsTheDocumentedOne) {
    std::string expected = Header(1, 20 + 5 + 6, 2);
    expected += std::string("\x01\0\0\0/", 5) + std::string("\x02\0\0\0/x", 6);
    EXPECT_EQ(EncodePaths({"/", "/x"}), expected);
}

TEST(ForwardedPaths, OddBytesAndTheLimitsSurviveTheRoundTrip) {
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"/"},
        {"/film one.avi", "/tmp/\xff\xfe\x80 not utf-8.avi", "/new\nline", "/tab\there"},
        {"/\x01\x7f", "/" + std::string("\xe3\x83\x95\xe3\x82\xa1") + ".avi", "/a", "/a"},
        {"/" + std::string(fp::kMaxPathSize - 1, 'x')},
        std::vector<std::string>(fp::kMaxPaths, "/p"),
    };
    for (const auto& paths : lists) {
        const std::string message = EncodePaths(paths);
        EXPECT_EQ(fp::MessageSize(message), message.size());
        // The empty list must come back as an empty vector and not as nullopt, which keeps a valid
        // message without paths distinct from a refused one.
        EXPECT_EQ(DecodePaths(message), paths) << paths.size() << " paths";
    }
}

TEST(ForwardedPaths, MalformedMessagesAreRefused) {
    const std::string valid = Valid();
    const std::uint32_t size = static_cast<std::uint32_t>(valid.size());
    struct Case {
        const char* name;
        std::string message;
    };
    // Offset 32 is the length of the last path: 3 bytes from 36 would end at 39 in a message of
    // 38. A first length of 2 swallows the low byte of the next length, which puts the following
    // length at 26, where the bytes read 0x2F000000.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"header cut short", valid.substr(0, fp::kHeaderSize - 1)},
        {"wrong magic", WithByte(0, 'k')},
        {"version 0", Patched(kVersionAt, 0)},
        {"version 2 without its token", Patched(kVersionAt, 2)},
        {"version 3", Patched(kVersionAt, 3)},
        {"last byte missing", valid.substr(0, valid.size() - 1)},
        {"byte beyond the announced size", valid + "x"},
        {"announced size one short", Patched(kSizeAt, size - 1)},
        {"announced size below the header", Patched(kSizeAt, fp::kHeaderSize - 1)},
        {"trailing byte inside the announced size",
         [&] {
             // The announced size grows along with the extra byte, so the sizes agree and only the
             // byte left over after the third path is wrong.
             std::string m = valid + "/";
             PutU32(m, kSizeAt, size + 1);
             return m;
         }()},
        {"count one more than present", Patched(kCountAt, 4)},
        {"count one less than present", Patched(kCountAt, 2)},
        {"count far beyond the bytes", Patched(kCountAt, 0xFFFFFFFF)},
        {"count beyond the path limit", Patched(kCountAt, fp::kMaxPaths + 1)},
        {"empty path", Patched(kFirstLengthAt, 0)},
        {"path length beyond the message", Patched(kFirstLengthAt, 0xFFFFFFFF)},
        {"path length runs into the next path", Patched(kFirstLengthAt, 2)},
        {"last path runs past the end", Patched(32, 3)},
        {"relative path", WithByte(kFirstPathAt, 'a')},
        {"NUL in a path", WithByte(kFirstPathAt + 5 + 1, '\0')},
        {"announced size over the limit", Header(1, fp::kMaxMessageSize + 1, 0)},
        {"message over the limit",
         [] {
             std::string m = Header(1, 0, 0);
             m.resize(fp::kMaxMessageSize + 1, '/');
             PutU32(m, kSizeAt, static_cast<std::uint32_t>(m.size()));
             return m;
         }()},
    };
    ASSERT_TRUE(DecodePaths(valid));
    for (const Case& c : cases) {
        EXPECT_EQ(DecodePaths(c.message), std::nullopt) << c.name;
    }
}

// A start without files carries its desktop's activation token; one that cannot be handed
// to the window system as it is stays behind, and the request goes without it, as version 1.
TEST(ForwardedPaths, ShowRequestCarriesTheActivationToken) {
    struct Case {
        const char* name;
        std::string token;
        std::string arrives;
    };
    const std::vector<Case> cases = {
        {"none", "", ""},
        {"a compositor's token", "kwin-4e6f-1711", "kwin-4e6f-1711"},
        {"one character", "x", "x"},
        {"at the limit", std::string(fp::kMaxTokenSize, 'a'), std::string(fp::kMaxTokenSize, 'a')},
        {"over the limit", std::string(fp::kMaxTokenSize + 1, 'a'), ""},
        {"a space", "two words", ""},
        {"a line break", "token\n", ""},
        {"not ASCII", "t\xc3\xa9", ""},
    };
    for (const Case& c : cases) {
        const std::string message = kelmo::EncodeShowRequest(c.token);
        const auto decoded = kelmo::DecodeMessage(message);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_TRUE(decoded->paths.empty()) << c.name;
        EXPECT_EQ(decoded->activationToken, c.arrives) << c.name;
        // Without a token it is the request every running instance reads.
        EXPECT_EQ(message == EncodePaths({}), c.arrives.empty()) << c.name;
    }

    const std::string valid = kelmo::EncodeShowRequest("abc");
    // The announced size is corrected after the cut, so the refusal has to come from a token
    // length of 3 with 2 bytes left.
    std::string cut = valid.substr(0, valid.size() - 1);
    PutU32(cut, kSizeAt, static_cast<std::uint32_t>(cut.size()));
    std::string longer = valid;
    // The token length sits right after the header, and 4 claims one byte more than "abc" has.
    PutU32(longer, fp::kHeaderSize, 4);
    std::string badByte = valid;
    badByte.back() = ' ';
    // A token travels only with a request without paths.
    std::string withPath = EncodePaths({"/a.avi"}) + std::string("\x03\0\0\0abc", 7);
    PutU32(withPath, kVersionAt, fp::kVersionWithToken);
    PutU32(withPath, kSizeAt, static_cast<std::uint32_t>(withPath.size()));
    for (const std::string& bad : {cut, longer, badByte, valid + "x", withPath}) {
        EXPECT_EQ(kelmo::DecodeMessage(bad), std::nullopt);
    }
}

TEST(ForwardedPaths, MemoryFollowsTheBytesPresentNotTheCountsClaimed) {
    const std::vector<std::string> hostile = {
        Patched(kCountAt, 0xFFFFFFFF),
        Patched(kCountAt, fp::kMaxPaths),
        Patched(kFirstLengthAt, 0xFFFFFFFF),
        Patched(kFirstLengthAt, fp::kMaxPathSize),
    };
    for (const std::string& message : hostile) {
        largestRequest = 0;
        // Watching covers the decoding alone, so allocations made by the checks do not count. For
        // a 38-byte message the bound is 304 bytes, whereas reserving for a count of 0xFFFFFFFF
        // would ask for gigabytes.
        watching = true;
        const bool decoded = DecodePaths(message).has_value();
        watching = false;
        EXPECT_FALSE(decoded);
        // A slot for each path the bytes could hold, and copies of the bytes themselves.
        EXPECT_LE(largestRequest, 8 * message.size()) << "for " << message.size() << " bytes";
    }
}

TEST(ForwardedPaths, HeaderGivesTheSizeToRead) {
    const std::string message = Valid();
    EXPECT_EQ(fp::MessageSize(message.substr(0, fp::kHeaderSize)), message.size());
    EXPECT_EQ(fp::MessageSize(message.substr(0, fp::kHeaderSize - 1)), std::nullopt);
    EXPECT_EQ(fp::MessageSize(Header(1, fp::kMaxMessageSize, 0)), fp::kMaxMessageSize);
    EXPECT_EQ(fp::MessageSize(Header(1, fp::kMaxMessageSize + 1, 0)), std::nullopt);
    // Five bytes past the header are the smallest token entry: its 4-byte length and one
    // character.
    EXPECT_EQ(fp::MessageSize(Header(2, fp::kHeaderSize + 5, 0)), fp::kHeaderSize + 5);
    EXPECT_EQ(fp::MessageSize(Header(3, fp::kHeaderSize, 0)), std::nullopt);
}

TEST(ForwardedPaths, EncoderRefusesWhatTheDecoderWould) {
    const std::vector<std::vector<std::string>> refused = {
        {""},
        {"relative/a.avi"},
        {"/ok", std::string("/a\0b", 4)},
        {"/" + std::string(fp::kMaxPathSize, 'x')},
        std::vector<std::string>(fp::kMaxPaths + 1, "/p"),
    };
    for (const auto& paths : refused) {
        EXPECT_THROW(EncodePaths(paths), std::invalid_argument) << paths.size() << " paths";
    }
}

// A list too long for one message goes in messages that each read back and hold as many
// paths as the limits let them, in order; a bad path anywhere sends none.
TEST(ForwardedPaths, LongListGoesInPiecesWithinTheLimits) {
    const std::string longest = "/" + std::string(fp::kMaxPathSize - 1, 'x');
    // Full-length paths fill a message by its bytes, long before its count.
    const std::size_t bySize = (fp::kMaxMessageSize - fp::kHeaderSize) / (4 + fp::kMaxPathSize);
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::size_t> counts;  // of the messages
    };
    // An empty list still gives one message, with count 0, and a list of exactly kMaxPaths gives
    // no empty message after the full one.
    const std::vector<Case> cases = {
        {"none", {}, {0}},
        {"one message full", std::vector<std::string>(fp::kMaxPaths, "/p"), {fp::kMaxPaths}},
        {"by the count",
         std::vector<std::string>(2 * fp::kMaxPaths + 1, "/p"),
         {fp::kMaxPaths, fp::kMaxPaths, 1}},
        {"by the size", std::vector<std::string>(bySize + 3, longest), {bySize, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<kelmo::PathsMessage> messages = kelmo::EncodePathsInPieces(c.paths);
        std::vector<std::size_t> counts;
        std::vector<std::string> all;
        for (const kelmo::PathsMessage& message : messages) {
            const auto paths = DecodePaths(message.bytes);
            ASSERT_TRUE(paths.has_value());
            EXPECT_EQ(paths->size(), message.pathCount);
            counts.push_back(message.pathCount);
            all.insert(all.end(), paths->begin(), paths->end());
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(all, c.paths);
    }
    std::vector<std::string> bad(fp::kMaxPaths + 1, "/p");
    // The bad path lies beyond the first kMaxPaths, so an encoder that checked only the first
    // piece would not throw here.
    bad.back() = "relative.avi";
    EXPECT_THROW(kelmo::EncodePathsInPieces(bad), std::invalid_argument);
}

TEST(ForwardedPaths, WholeMessageIsBoundedExactlyAtTheLimit) {
    // Full-length paths up to the limit, the last one filling the message to the byte.
    constexpr std::size_t kEntry = 4 + fp::kMaxPathSize;
    const std::size_t room = fp::kMaxMessageSize - fp::kHeaderSize;
    std::vector<std::string> paths(room / kEntry, "/" + std::string(fp::kMaxPathSize - 1, 'x'));
    // The remainder has to cover the 4-byte length, the "/" and the run of "y": a remainder of 30
    // would give 25 of them. It must be at least 5, or the unsigned subtraction wraps around.
    paths.push_back("/" + std::string(room % kEntry - 4 - 1, 'y'));

    const std::string message = EncodePaths(paths);
    EXPECT_EQ(message.size(), fp::kMaxMessageSize);
    EXPECT_EQ(DecodePaths(message), paths);

    // The last path stays within kMaxPathSize even with one byte more, so only the total size can
    // cause this refusal.
    paths.back() += 'y';
    EXPECT_THROW(EncodePaths(paths), std::invalid_argument);
}
