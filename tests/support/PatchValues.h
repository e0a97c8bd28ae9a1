#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "core/settings/PatchSettings.h"

// The seven settings as the patcher sees them, compared as one value in the tests.
struct Values {
    std::string descCode1, usedCode1;
    bool changeVideoSample;
    std::string videoSample, descCode2, usedCode2;
    bool forceMSMP4;
    bool operator==(const Values&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Values& v) {
        return os << '{' << v.descCode1 << ' ' << v.usedCode1 << ' ' << v.changeVideoSample << ' '
                  << v.videoSample << ' ' << v.descCode2 << ' ' << v.usedCode2 << ' '
                  << v.forceMSMP4 << '}';
    }
};

inline Values valuesOf(const kelmo::PatchSettings& s) {
    return {s.DescCode1(), s.UsedCode1(), s.ChangeVideoSample(), s.VideoSample(),
            s.DescCode2(), s.UsedCode2(), s.ForceMSMP4()};
}

inline std::string describe(const Values& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}
