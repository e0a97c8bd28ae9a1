#pragma once

#include "core/patch/ContainerFormat.h"

namespace kelmo {

// RIFF AVI: the stream handler in the first video stream's header ("strh"), the compression
// code and the bit count in its format ("strf", a BITMAPINFOHEADER). The fields a patch
// writes are the handler (4 bytes), the bit count's low byte and the compression (4 bytes);
// the plan's codes for the handler's family go into them.
class AviFormat final : public ContainerFormat {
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
