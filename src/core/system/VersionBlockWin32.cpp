#include <windows.h>

#include <cstdio>

#include "core/system/VersionBlock.h"
#include "core/system/Win32Text.h"

// The version resource of a Windows executable (the VERSIONINFO that cmake/VersionInfo.cmake
// compiles in), read by the system's own functions and laid out as the version block the
// rest of the reader queries.
namespace kelmo::version_block {
namespace {

// The most a resource may hold to be read at all; the build's are a few kilobytes.
constexpr DWORD kMaxResourceBytes = 1024 * 1024;

void appendLittleEndian(std::vector<std::uint8_t>& out, std::size_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Adds one entry; false when it does not fit the block's 16-bit lengths or its size limit.
bool appendEntry(std::vector<std::uint8_t>& block, std::size_t& count, std::string_view key,
                 const void* value, std::size_t size) {
    if (key.size() > 0xFFFF || size > 0xFFFF || block.size() + 4 + key.size() + size > kMaxSize) {
        return false;
    }
    appendLittleEndian(block, key.size(), 2);
    appendLittleEndian(block, size, 2);
    block.insert(block.end(), key.begin(), key.end());
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    block.insert(block.end(), bytes, bytes + size);
    ++count;
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> readFromFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::wstring wide = win32::ToWide(path);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0 || size > kMaxResourceBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> resource(size);
    if (::GetFileVersionInfoW(wide.c_str(), 0, size, resource.data()) == 0) {
        return std::nullopt;
    }

    std::vector<std::uint8_t> block(kMagic.begin(), kMagic.end());
    appendLittleEndian(block, 0, 2);  // the count, set at the end
    std::size_t count = 0;
    void* value = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(resource.data(), L"\\", &value, &length) != 0 && length > 0) {
        appendEntry(block, count, "\\", value, length);
    }
    if (::VerQueryValueW(resource.data(), L"\\VarFileInfo\\Translation", &value, &length) == 0 ||
        length < 4) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> translations(static_cast<std::uint8_t*>(value),
                                                 static_cast<std::uint8_t*>(value) + length);
    appendEntry(block, count, "\\VarFileInfo\\Translation", translations.data(),
                translations.size());
    for (std::size_t at = 0; at + 4 <= translations.size(); at += 4) {
        char table[9];
        std::snprintf(table, sizeof table, "%02X%02X%02X%02X", translations[at + 1],
                      translations[at], translations[at + 3], translations[at + 2]);
        for (std::string_view field : VersionFieldNames) {
            const std::string key = "\\StringFileInfo\\" + std::string(table) + std::string(field);
            if (::VerQueryValueW(resource.data(), win32::ToWide(key).c_str(), &value, &length) ==
                0) {
                continue;  // left out of the resource
            }
            // The length counts characters, the terminator among them when there is one.
            std::wstring_view text(static_cast<const wchar_t*>(value), length);
            while (!text.empty() && text.back() == L'\0') {
                text.remove_suffix(1);
            }
            const std::string utf8 = win32::ToUtf8(text);
            appendEntry(block, count, key, utf8.data(), utf8.size());
        }
    }
    block[kMagic.size()] = static_cast<std::uint8_t>(count);
    block[kMagic.size() + 1] = static_cast<std::uint8_t>(count >> 8);
    return block;
}

}  // namespace kelmo::version_block
