#include "core/journal/JournalTail.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/Errors.h"
#include "core/journal/JournalFormat.h"

namespace kelmo {
namespace {

// Whether the journal's first line, a whole one, names another version: its first bytes tell,
// as the version's line is short.
bool otherVersion(std::int64_t size, const JournalReadAt& readAt) {
    char head[64];
    const std::size_t n =
        readAt(0, head, static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof head)));
    const std::string_view read(head, n);
    return IsOtherJournalVersion(read.substr(0, read.find('\n')));
}

// Where the journal's whole lines end: after its last "\n", or 0.
std::int64_t wholeLinesEnd(std::int64_t size, const JournalReadAt& readAt) {
    char block[4096];
    for (std::int64_t end = size; end > 0;) {
        const std::int64_t from = std::max<std::int64_t>(0, end - std::int64_t{sizeof block});
        const auto length = static_cast<std::size_t>(end - from);
        if (readAt(from, block, length) != length) {
            throw FileError(FileError::kReadPastEnd, "journal");
        }
        const std::string_view read(block, length);
        if (const std::size_t newline = read.rfind('\n'); newline != std::string_view::npos) {
            return from + static_cast<std::int64_t>(newline) + 1;
        }
        end = from;
    }
    return 0;
}

}  // namespace

JournalContents ReadJournalTail(std::int64_t size, const JournalReadAt& readAt,
                                const JournalEnough& enough, std::size_t window) {
    if (size <= 0) {
        return {};
    }
    const std::int64_t end = wholeLinesEnd(size, readAt);
    // Without a whole line the first line is torn, and names no version.
    if (end > 0 && otherVersion(size, readAt)) {
        JournalContents contents;
        contents.readable = false;
        contents.warnings.emplace_back(
            "line 1: unsupported journal version; the journal is not read");
        return contents;
    }
    std::string torn;
    if (end < size) {
        torn =
            "at byte " + std::to_string(end) + ": incomplete last line (an append was cut short)";
    }
    const auto done = [&](JournalContents contents) {
        if (!torn.empty()) {
            contents.warnings.push_back(std::move(torn));
        }
        return contents;
    };
    auto span = static_cast<std::int64_t>(std::max<std::size_t>(window, 1));
    for (;; span *= 2) {
        span = std::min(span, end);
        // One byte before the span as well: a span that starts a line then shows it.
        const std::int64_t from = std::max<std::int64_t>(0, end - span - 1);
        std::string text(static_cast<std::size_t>(end - from), '\0');
        if (readAt(from, text.data(), text.size()) != text.size()) {
            throw FileError(FileError::kReadPastEnd, "journal");
        }
        std::int64_t start = 0;
        if (from > 0) {
            const std::size_t newline = text.find('\n');
            if (newline == std::string::npos) {
                continue;  // inside one line longer than the span
            }
            start = from + static_cast<std::int64_t>(newline) + 1;
        }
        JournalPart part = ParseJournalPart(
            std::string_view(text).substr(static_cast<std::size_t>(start - from)), start);
        text = std::string();
        if (start == 0) {
            return done(std::move(part.contents));
        }
        if (part.interleaved) {
            span = end / 2;  // runs that overlapped: the whole journal decides
            continue;
        }
        // Its older records may lie before the text.
        std::erase_if(part.contents.batches,
                      [&](const JournalBatch& batch) { return batch.id == part.firstBatch; });
        if (enough(part.contents)) {
            return done(std::move(part.contents));
        }
    }
}

bool HoldsLatestUndoable(const JournalContents& contents) {
    return LatestUndoable(contents) != nullptr;
}

JournalEnough HoldsRecentBatches(std::size_t count) {
    return [count](const JournalContents& contents) {
        return RecentBatches(contents, count).size() >= count;
    };
}

}  // namespace kelmo
