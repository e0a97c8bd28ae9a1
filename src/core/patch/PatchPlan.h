#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/avi/FourCC.h"
#include "core/settings/PatchSettings.h"

namespace kelmo {

class PatchReporter;

// Codes written into the first video stream of any file whose header leads to one, whatever
// its family (H.264, MJPG, MPEG-4...): each field given is written as it is, the others keep
// what the file holds. The codes are checked where they are typed (CodeRules.h).
struct ChosenCodes {
    std::optional<FourCC> handler;
    std::optional<FourCC> compression;
    std::optional<std::uint8_t> bitCount;
};

// What a batch does with the video sample entries of MP4 and MOV files.
struct Mp4Rule {
    enum class Kind {
        Off,          // MP4 files are not part of the batch
        AppleLabels,  // each entry gets the label Apple's players take for its codec
        Chosen,       // each entry gets `label`, where it is a label of the entry's codec
    };
    Kind kind = Kind::AppleLabels;
    FourCC label{};  // for Chosen
};

// The rule the settings give MP4 files.
Mp4Rule Mp4RuleOf(const PatchSettings& settings);

// The chosen codes from their typed texts, each field absent when not given: nothing when a
// given text breaks the rules of core/settings/CodeRules.h or no field is given.
std::optional<ChosenCodes> ChosenCodesOf(const std::optional<std::string>& handler,
                                         const std::optional<std::string>& compression,
                                         const std::optional<std::string>& bitCount);

// What a batch writes into its files, worked out once before the first of them: from the
// settings, each family's new codes and the further codes, parsed; or the same chosen codes
// for every file. Settings are read here, each once, so that the files can be worked out on
// any thread while the settings dialog changes; a change made meanwhile is for the next
// batch. A setting that is not valid is kept as the error of the files that need it: the
// others are written.
class PatchPlan {
public:
    explicit PatchPlan(const PatchSettings& settings);
    explicit PatchPlan(const ChosenCodes& codes);

    // The family of a stream handler: the codec table's, else (for the settings) that of the
    // further codes, XviD's looked at first. Throws SettingError, for the file at `path`, when
    // a list of further codes it needs is not valid.
    CodecFamily familyOf(const FourCC& handler, const std::string& path) const;

    // The codes to write into the file at `path` whose stream handler is `handler`, with its
    // family set in `family`: nothing when the file is not to be written, with `outcome` set
    // to why (an unrecognised code, reported through `reporter`, or a DivX ;-) file left
    // alone by rule). Throws SettingError for a setting the file needs that is not valid,
    // before anything is written.
    enum class Refusal { None, Unrecognised, LeftAlone };
    std::optional<ChosenCodes> codesFor(const FourCC& handler, const std::string& path,
                                        PatchReporter& reporter, CodecFamily& family,
                                        Refusal& refusal) const;

    // MP4 and MOV files: from the settings, or off with chosen codes, unless set.
    const Mp4Rule& mp4() const { return mp4_; }
    void setMp4(const Mp4Rule& rule) { mp4_ = rule; }

private:
    // A setting as read: its value, or why it is not valid.
    template <typename T>
    struct Checked {
        std::optional<T> value;
        std::string name;     // how a message names the setting
        std::string problem;  // why it is not valid; empty when it is
        const T& get(const std::string& path) const;
    };
    template <typename T, typename Parse>
    static Checked<T> check(const PatchSettings& settings, PatchSetting setting,
                            const std::string& text, Parse parse);

    bool chosen_ = false;
    ChosenCodes codes_;  // the chosen codes
    Checked<FourCC> xvidHandler_, xvidCompression_, mpeg4Handler_, mpeg4Compression_;
    bool xvidSetsBitCount_ = false;
    Checked<std::uint8_t> xvidBitCount_;
    bool divx3ToMsMpeg4_ = false;
    Checked<std::vector<std::string>> xvidAlso_, mpeg4Also_;
    Mp4Rule mp4_;
};

}  // namespace kelmo
