#include "core/patch/ContainerFormat.h"

#include <algorithm>

#include "core/avi/AviHeader.h"

namespace kelmo {
namespace {

// RIFF AVI: the stream handler in the video stream's header (strh), the compression and bit
// count in its format (strf, a BITMAPINFOHEADER).
class AviFormat final : public ContainerFormat {
public:
    std::optional<LabelFields> findLabels(avi::ByteReader& reader,
                                          std::string& problem) const override {
        const avi::HeaderWalk walk = avi::FindVideoFields(reader);
        if (!walk.fields) {
            problem = avi::DescribeHeaderProblem(walk);
            return std::nullopt;
        }
        return LabelFields{walk.fields->handlerOffset, walk.fields->bitCountOffset,
                           walk.fields->compressionOffset};
    }
};

}  // namespace

std::int64_t LabelFields::spanBegin() const {
    return std::min({handler, bitCount, compression});
}

std::int64_t LabelFields::spanEnd() const {
    return std::max({handler + 4, bitCount + 2, compression + 4});
}

std::vector<ByteRange> LabelFields::ranges() const {
    return {{handler, 4}, {bitCount, 2}, {compression, 4}};
}

const ContainerFormat& ContainerFormatOf(avi::ByteReader&) {
    static const AviFormat avi;
    return avi;
}

}  // namespace kelmo
