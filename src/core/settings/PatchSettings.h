#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "core/Errors.h"

namespace kelmo {

// The nine settings that steer the patcher, as plain values. Texts are UTF-8 and taken as
// they are: not trimmed, not upper-cased. Only a text that passes SettingValueProblem (below)
// is written; the patcher checks each one as it reads it.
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

    // Further codes, beyond the codec table, that count as XviD and as DivX/other MPEG-4
    // (codes separated by spaces); empty by default.
    std::string xvidAlso;
    std::string mpeg4Also;

    // MP4 and MOV files: the video sample entries are given the labels Apple's players take
    // ("hev1" -> "hvc1", "avc3" -> "avc1"), where the file allows it.
    bool mp4AppleLabels = true;

    bool operator==(const PatchValues&) const = default;
};

// The settings whose texts are checked before use, for the message that names the one to
// correct. Tables of them (SettingsSchema.cpp, PatchSettings.cpp) follow this order.
enum class PatchSetting {
    XvidHandler,
    XvidCompression,
    XvidBitCount,
    Mpeg4Handler,
    Mpeg4Compression,
    XvidAlso,
    Mpeg4Also,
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

    // Further codes of the first two families.
    virtual std::string xvidAlso() const = 0;
    virtual std::string mpeg4Also() const = 0;

    // MP4 and MOV files.
    virtual bool mp4AppleLabels() const = 0;

    // How a message names `setting`: the settings dialog's group and field, with the key
    // under which the settings file keeps it (SettingName).
    virtual std::string nameOf(PatchSetting setting) const;
};

// Settings held as plain values, for the command line tool and the tests.
struct FixedPatchSettings : PatchSettings {
    PatchValues values;
    // The settings file the values were read from, named with each setting; empty when they
    // were not read from one.
    std::string storedIn;

    std::string xvidHandler() const override { return values.xvidHandler; }
    std::string xvidCompression() const override { return values.xvidCompression; }
    bool xvidSetsBitCount() const override { return values.xvidSetsBitCount; }
    std::string xvidBitCount() const override { return values.xvidBitCount; }
    std::string mpeg4Handler() const override { return values.mpeg4Handler; }
    std::string mpeg4Compression() const override { return values.mpeg4Compression; }
    bool divx3ToMsMpeg4() const override { return values.divx3ToMsMpeg4; }
    std::string xvidAlso() const override { return values.xvidAlso; }
    std::string mpeg4Also() const override { return values.mpeg4Also; }
    bool mp4AppleLabels() const override { return values.mp4AppleLabels; }
    std::string nameOf(PatchSetting setting) const override;
};

// The values of other settings as they were when it was made, with the names those gave
// them: a batch reads its settings once, and may then read them from any thread.
class SettingsSnapshot final : public FixedPatchSettings {
public:
    explicit SettingsSnapshot(const PatchSettings& settings);

    std::string nameOf(PatchSetting setting) const override;

private:
    static constexpr std::size_t kSettings = static_cast<std::size_t>(PatchSetting::Mpeg4Also) + 1;
    std::array<std::string, kSettings> names_;
};

// Why `text` cannot be the value of `setting` (CodeRules.h: a code the settings file keeps, a
// bit count or a list of codes), in the user's language; empty when it can.
std::string SettingValueProblem(PatchSetting setting, const std::string& text);

// "The setting <name> is not valid: <problem>", the one text for a setting that cannot be
// used, in the dialog as in a patch.
std::string InvalidSettingMessage(const std::string& name, const std::string& problem);

// A setting the patcher was to use is not valid: nothing was written. The detail is the path
// of the file and that it was not changed.
class SettingError : public Error {
public:
    SettingError(const std::string& name, const std::string& problem, const std::string& path);
};

// The text of `setting` from `settings` when it is valid; throws SettingError naming it
// (through PatchSettings::nameOf) for the file at `path` otherwise.
std::string CheckedSetting(const PatchSettings& settings, PatchSetting setting,
                           const std::string& path);

}  // namespace kelmo
