#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "core/settings/PatchSettings.h"

namespace kelmo {

// Printed in test messages; in the namespace of PatchValues so that GoogleTest finds it.
inline std::ostream& operator<<(std::ostream& os, const PatchValues& v) {
    return os << '{' << v.xvidHandler << ' ' << v.xvidCompression << ' ' << v.xvidSetsBitCount
              << ' ' << v.xvidBitCount << ' ' << v.mpeg4Handler << ' ' << v.mpeg4Compression << ' '
              << v.divx3ToMsMpeg4 << " [" << v.xvidAlso << "] [" << v.mpeg4Also << "] mp4 "
              << v.mp4AppleLabels << '}';
}

}  // namespace kelmo

// The ten settings as the patcher sees them through the getters, compared as one value.
inline kelmo::PatchValues valuesOf(const kelmo::PatchSettings& s) {
    return {s.xvidHandler(),  s.xvidCompression(),  s.xvidSetsBitCount(), s.xvidBitCount(),
            s.mpeg4Handler(), s.mpeg4Compression(), s.divx3ToMsMpeg4(),   s.xvidAlso(),
            s.mpeg4Also(),    s.mp4AppleLabels()};
}

inline std::string describe(const kelmo::PatchValues& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Settings that write `code` as every code of the XviD and MPEG-4 families, with the bit count
// left alone and DivX ;-) relabelled.
inline kelmo::FixedPatchSettings settingsWriting(const std::string& code) {
    kelmo::FixedPatchSettings settings;
    settings.values = {code, code, false, "", code, code, true, "", ""};
    return settings;
}
