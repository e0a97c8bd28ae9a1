/*
 * Picks a file's container format from its first bytes; whatever does not look like ISO media is
 * taken as AVI.
 */
#include "core/patch/ContainerFormat.h"

#include <algorithm>

#include "core/mp4/SampleEntries.h"
#include "core/patch/AviFormat.h"
#include "core/patch/Mp4Format.h"

namespace kelmo {

bool LabelChange::changes() const {
    // With no spans this is false.
    return std::any_of(spans.begin(), spans.end(),
                       [](const SpanChange& span) { return span.before != span.after; });
}

const ContainerFormat& ContainerFormatOf(const std::uint8_t* head, std::size_t size) {
    // One shared instance of each, so the returned reference outlives the call.
    static const AviFormat avi;
    static const Mp4Format mp4;
    if (mp4::LooksLikeIsoMedia(head, size)) {
        return mp4;
    }
    return avi;
}

}  // namespace kelmo
