#pragma once

#include <string>

namespace kelmo {

// The seven settings that steer the patcher, as plain values. Texts are UTF-8 and taken as
// they are: not trimmed, not upper-cased.
struct PatchValues {
    // XviD family: the stream handler and the compression code to write, and the bit count
    // to write (a number as text) when xvidSetsBitCount is set.
    std::string xvidHandler;
    std::string xvidCompression;
    bool xvidSetsBitCount = false;
    std::string xvidBitCount;

    // DivX and other MPEG-4 family: the stream handler and the compression code to write.
    std::string mpeg4Handler;
    std::string mpeg4Compression;

    // DivX ;-) family: relabelled with the matching MS-MPEG4 code (DIV3 -> MP43), else left
    // alone.
    bool divx3ToMsMpeg4 = false;

    bool operator==(const PatchValues&) const = default;
};

// The settings as the patcher reads them. The patcher calls each getter at the moment it
// needs the value, and only in the branch that uses it, so an implementation can hand out
// the live state of the settings dialog's widgets. Each getter means the PatchValues field of
// the same name.
class PatchSettings {
public:
    virtual ~PatchSettings() = default;

    // XviD family.
    virtual std::string xvidHandler() const = 0;
    virtual std::string xvidCompression() const = 0;
    virtual bool xvidSetsBitCount() const = 0;
    virtual std::string xvidBitCount() const = 0;

    // DivX and other MPEG-4 family.
    virtual std::string mpeg4Handler() const = 0;
    virtual std::string mpeg4Compression() const = 0;

    // DivX ;-) family.
    virtual bool divx3ToMsMpeg4() const = 0;
};

// Settings held as plain values, for the command line tool and the tests.
struct FixedPatchSettings : PatchSettings {
    PatchValues values;

    std::string xvidHandler() const override { return values.xvidHandler; }
    std::string xvidCompression() const override { return values.xvidCompression; }
    bool xvidSetsBitCount() const override { return values.xvidSetsBitCount; }
    std::string xvidBitCount() const override { return values.xvidBitCount; }
    std::string mpeg4Handler() const override { return values.mpeg4Handler; }
    std::string mpeg4Compression() const override { return values.mpeg4Compression; }
    bool divx3ToMsMpeg4() const override { return values.divx3ToMsMpeg4; }
};

}  // namespace kelmo
