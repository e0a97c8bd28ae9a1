#pragma once

#include <string>

namespace kelmo {

// The seven settings that steer the patcher. The patcher calls each getter at the moment
// it needs the value, and only in the branch that uses it, so an implementation can hand
// out the live state of the settings dialog's controls. Texts are UTF-8 and taken as they
// are: not trimmed, not upper-cased.
class PatchSettings {
public:
    virtual ~PatchSettings() = default;

    // XviD family.
    virtual std::string DescCode1() const = 0;
    virtual std::string UsedCode1() const = 0;
    virtual bool ChangeVideoSample() const = 0;
    virtual std::string VideoSample() const = 0;

    // DivX and other MPEG-4 family.
    virtual std::string DescCode2() const = 0;
    virtual std::string UsedCode2() const = 0;

    // DivX ;-) family.
    virtual bool ForceMSMP4() const = 0;
};

// Settings held as plain values, for the command line tool and the tests.
struct FixedPatchSettings : PatchSettings {
    std::string descCode1;
    std::string usedCode1;
    bool changeVideoSample = false;
    std::string videoSample;
    std::string descCode2;
    std::string usedCode2;
    bool forceMSMP4 = false;

    std::string DescCode1() const override { return descCode1; }
    std::string UsedCode1() const override { return usedCode1; }
    bool ChangeVideoSample() const override { return changeVideoSample; }
    std::string VideoSample() const override { return videoSample; }
    std::string DescCode2() const override { return descCode2; }
    std::string UsedCode2() const override { return usedCode2; }
    bool ForceMSMP4() const override { return forceMSMP4; }
};

}  // namespace kelmo
