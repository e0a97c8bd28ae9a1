/*
 * Turns patch settings, or codes typed by the user, into the codes to write for one stream
 * handler. The settings constructor parses each text into a value or a stored problem, and nothing
 * is thrown until a file asks for that value. For each file, codesFor gets the family from
 * familyOf and picks that family's codes. The chosen_ flag splits the two modes: when it is set,
 * both methods return before touching a checked setting, since none was filled in.
 */
#include "core/patch/PatchPlan.h"

#include <utility>

#include "core/patch/Patcher.h"
#include "core/settings/CodeRules.h"

namespace kelmo {

// All or nothing: one bad text discards the valid ones too. With only a valid handler given, the
// result holds that handler and two absent fields.
std::optional<ChosenCodes> ChosenCodesOf(const std::optional<std::string>& handler,
                                         const std::optional<std::string>& compression,
                                         const std::optional<std::string>& bitCount) {
    ChosenCodes chosen;
    for (const auto& [typed, into] :
         {std::pair{&handler, &chosen.handler}, std::pair{&compression, &chosen.compression}}) {
        // Tests whether a text was given, not whether it is empty; a given empty text still goes
        // to CodeProblem.
        if (*typed) {
            if (!CodeProblem(**typed).empty()) {
                return std::nullopt;
            }
            *into = FourCCOf(**typed);
        }
    }
    if (bitCount) {
        chosen.bitCount = BitCountOf(*bitCount);
        if (!chosen.bitCount) {
            return std::nullopt;
        }
    }
    // These test presence, so a bit count of 0, if accepted, would still count as given.
    if (!chosen.handler && !chosen.compression && !chosen.bitCount) {
        return std::nullopt;
    }
    return chosen;
}

// Throws at the point of use, so that the error can name the file being worked on. The reference
// points into the plan and lasts no longer than it.
template <typename T>
const T& PatchPlan::Checked<T>::get(const std::string& path) const {
    if (!value) {
        throw SettingError(name, problem, path);
    }
    return *value;
}

// Exactly one of value and problem is filled in. The parser runs only on text that passed
// SettingValueProblem, which is why the parsers passed in need no error path of their own.
template <typename T, typename Parse>
PatchPlan::Checked<T> PatchPlan::check(const PatchSettings& settings, PatchSetting setting,
                                       const std::string& text, Parse parse) {
    Checked<T> checked;
    checked.problem = SettingValueProblem(setting, text);
    if (checked.problem.empty()) {
        checked.value = parse(text);
    } else {
        checked.name = settings.nameOf(setting);
    }
    return checked;
}

Mp4Rule Mp4RuleOf(const PatchSettings& settings) {
    Mp4Rule rule;
    rule.kind = settings.mp4AppleLabels() ? Mp4Rule::Kind::AppleLabels : Mp4Rule::Kind::Off;
    return rule;
}

PatchPlan::PatchPlan(const PatchSettings& settings) {
    const auto code = [](const std::string& text) { return FourCCOf(text); };
    const auto list = [](const std::string& text) { return ParseCodeList(text).codes; };
    xvidSetsBitCount_ = settings.xvidSetsBitCount();
    // When the switch is off the bit count is never checked and holds no value, so codesFor must
    // test the same flag before get().
    if (xvidSetsBitCount_) {
        xvidBitCount_ =
            check<std::uint8_t>(settings, PatchSetting::XvidBitCount, settings.xvidBitCount(),
                                [](const std::string& text) { return *BitCountOf(text); });
    }
    xvidHandler_ = check<FourCC>(settings, PatchSetting::XvidHandler, settings.xvidHandler(), code);
    xvidCompression_ =
        check<FourCC>(settings, PatchSetting::XvidCompression, settings.xvidCompression(), code);
    mpeg4Handler_ =
        check<FourCC>(settings, PatchSetting::Mpeg4Handler, settings.mpeg4Handler(), code);
    mpeg4Compression_ =
        check<FourCC>(settings, PatchSetting::Mpeg4Compression, settings.mpeg4Compression(), code);
    divx3ToMsMpeg4_ = settings.divx3ToMsMpeg4();
    mp4_ = Mp4RuleOf(settings);
    xvidAlso_ = check<std::vector<std::string>>(settings, PatchSetting::XvidAlso,
                                                settings.xvidAlso(), list);
    mpeg4Also_ = check<std::vector<std::string>>(settings, PatchSetting::Mpeg4Also,
                                                 settings.mpeg4Also(), list);
}

// The rule has to be set to Off here because a default Mp4Rule starts as AppleLabels.
PatchPlan::PatchPlan(const ChosenCodes& codes) : chosen_(true), codes_(codes) {
    // Chosen codes are an AVI file's: an MP4 file's labels are set by a rule of their own.
    mp4_.kind = Mp4Rule::Kind::Off;
}

CodecFamily PatchPlan::familyOf(const FourCC& handler, const std::string& path) const {
    const CodecFamily family = ClassifyFourCC(handler);
    // Chosen codes must stop here even for an unknown code: the lists are unset in that mode and
    // get() would throw.
    if (family != CodecFamily::Unrecognised || chosen_) {
        return family;
    }
    // A list is looked at only when the table does not know the code.
    const std::string code(handler.begin(), handler.end());
    // A code in both lists is XviD. An invalid first list throws even if the second would have
    // matched.
    if (CodeListHas(xvidAlso_.get(path), code)) {
        return CodecFamily::XviD;
    }
    if (CodeListHas(mpeg4Also_.get(path), code)) {
        return CodecFamily::Mpeg4;
    }
    return CodecFamily::Unrecognised;
}

std::optional<ChosenCodes> PatchPlan::codesFor(const FourCC& handler, const std::string& path,
                                               PatchReporter& reporter, CodecFamily& family,
                                               Refusal& refusal) const {
    // Reset first, so a value left from an earlier file cannot pass for this one's.
    refusal = Refusal::None;
    family = familyOf(handler, path);
    if (chosen_) {
        // No file is refused for its code or left alone by rule; the family is for
        // information.
        return codes_;
    }
    ChosenCodes codes;
    switch (family) {
        case CodecFamily::Hevc:  // an MP4 sample entry's families: not in the codec table
        case CodecFamily::Avc:
        case CodecFamily::Unrecognised: {
            std::string message = UnrecognisedFourCCMessage(handler);
            if (IsOtherMpeg4Label(handler)) {
                message += '\n' + OtherMpeg4LabelHint(handler);
            }
            reporter.warning(message, path, {});
            refusal = Refusal::Unrecognised;
            return std::nullopt;
        }
        case CodecFamily::XviD:
            // Left absent otherwise, which keeps the bit count the file holds.
            if (xvidSetsBitCount_) {
                codes.bitCount = xvidBitCount_.get(path);
            }
            codes.handler = xvidHandler_.get(path);
            codes.compression = xvidCompression_.get(path);
            return codes;
        case CodecFamily::Mpeg4:
            // Only this family's settings are asked for, so an invalid XviD code does not stop an
            // MPEG-4 file.
            codes.handler = mpeg4Handler_.get(path);
            codes.compression = mpeg4Compression_.get(path);
            return codes;
        case CodecFamily::DivX3:
            if (!divx3ToMsMpeg4_) {
                // Unlike an unrecognised code, this is not reported; the caller learns of it only
                // through the refusal.
                refusal = Refusal::LeftAlone;
                return std::nullopt;
            }
            codes.handler = codes.compression = MsMpeg4CodeFor(handler);
            return codes;
    }
    return std::nullopt;
}

}  // namespace kelmo
