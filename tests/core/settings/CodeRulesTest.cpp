#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/CodeRules.h"
#include "core/settings/PatchSettings.h"

namespace {

using kelmo::PatchSetting;

// What a user may type where a code, a bit count or a list of codes goes; the same rule
// serves the dialog, the settings file and kelmo-cli.
TEST(CodeRules, OnlyWhatAPlayerReadsBackPasses) {
    struct Case {
        PatchSetting setting;
        std::string text;
        bool valid;
    };
    const PatchSetting code = PatchSetting::XvidCompression;
    const PatchSetting bits = PatchSetting::XvidBitCount;
    const PatchSetting list = PatchSetting::Mpeg4Also;
    const Case cases[] = {
        {code, "DX50", true},
        {code, "A BC", true},
        {code, "~!0a", true},
        {code, "MP4 ", false},  // the settings file would lose the space
        {code, " MP4", false},
        {code, "AB", false},
        {code, "TOOLONGCODE", false},
        {code, "日本", false},
        {code, "    ", false},
        {code, "\"DX50\"", false},
        {code, "", false},
        {code, std::string("DX5\0", 4), false},
        {code, "DX5\x7f", false},
        {bits, "16", true},
        {bits, "1", true},
        {bits, "255", true},
        {bits, "$18", true},
        {bits, "abc", false},
        {bits, "0", false},
        {bits, "256", false},
        {bits, "65535", false},
        {bits, "-1", false},
        {bits, "", false},
        {bits, "16 ", false},
        {list, "", true},
        {list, "DX50", true},
        {list, " DX50  mp4v,M4S2, ", true},
        {list, "DX50 AB", false},
        {list, "DX50,,TOOLONGCODE", false},
        {list, "日本", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.text + "]");
        const std::string problem = kelmo::SettingValueProblem(c.setting, c.text);
        EXPECT_EQ(problem.empty(), c.valid) << problem;
    }
    EXPECT_EQ(kelmo::CodeProblem("MP4 "), "") << "a code given on the command line may end so";
    EXPECT_EQ(kelmo::BitCountOf("$18"), 24);
    EXPECT_EQ(kelmo::BitCountOf("256"), std::nullopt);
}

TEST(CodeRules, ListsSplitAtSpacesAndCommasAndMatchInAnyCase) {
    const kelmo::CodeList list = kelmo::ParseCodeList(" DX50  mp4v,M4S2, ");
    EXPECT_EQ(list.codes, std::vector<std::string>({"DX50", "mp4v", "M4S2"}));
    EXPECT_EQ(kelmo::JoinCodeList(list.codes), "DX50 mp4v M4S2");
    EXPECT_TRUE(kelmo::CodeListHas(list.codes, "MP4V"));
    EXPECT_TRUE(kelmo::CodeListHas(list.codes, "dx50"));
    EXPECT_FALSE(kelmo::CodeListHas(list.codes, "DX5"));
    // The problem is that of the first code that is not one.
    EXPECT_EQ(kelmo::ParseCodeList("DX50 AB XY").problem, kelmo::CodeProblem("AB"));
}

}  // namespace
