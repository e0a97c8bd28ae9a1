#pragma once

#include "core/patch/ContainerFormat.h"

namespace kelmo {

// A file with more video sample entries to relabel than this is refused: each costs up to four
// journal records (its label and the completeness bits of its VPS, SPS and PPS arrays, a byte
// each, apart), which a batch makes room for before it starts.
inline constexpr std::size_t kMaxRelabelledSampleEntries = 8;

// ISO base media files (MP4, M4V, 3GP) and QuickTime movies: the label fields are the types of
// the video tracks' sample entries (or, for an encrypted entry, its original format in
// "sinf/frma") and the array_completeness bits of their HEVC configuration records. A relabel
// moves an entry between the labels of one codec ("hev1" <-> "hvc1", "avc3" <-> "avc1", and
// the Dolby Vision ones), only where the file will still play: a box never changes its size
// and none is added.
class Mp4Format final : public ContainerFormat {
public:
    std::optional<std::vector<ByteRange>> labelFields(avi::ByteReader& reader,
                                                      std::string& problem) const override;
    std::optional<LabelChange> plan(avi::ByteReader& reader, const PatchPlan& plan,
                                    const std::string& path, PatchReporter& reporter,
                                    PatchResult& result) const override;
    std::optional<ShownLabels> shownLabels(avi::ByteReader& reader) const override;
    void inspect(avi::ByteReader& reader, const PatchPlan& plan, const std::string& path,
                 FileInspection& inspection) const override;
};

}  // namespace kelmo
