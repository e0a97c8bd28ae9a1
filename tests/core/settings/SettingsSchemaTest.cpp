/*
 * Writes small INI texts to a temporary file, loads them for the user "alice" and compares the
 * outcome with a full set of expected values. The expected sets differ from the design values in
 * kDesign just where the stored keys have an effect, so a change that spills into another field
 * fails too. valuesOf turns the loaded settings into the comparable PatchValues form. A second
 * test covers a path where neither the file nor its folder exists.
 */
#include <gtest/gtest.h>

#include <string>

#include "AviFixtures.h"
#include "PatchValues.h"
#include "core/settings/SettingsSchema.h"

namespace {

// The positions follow the keys DescCode1, UsedCode1, ChangeVideoSample, VideoSample, DescCode2,
// UsedCode2, ForceMSMP4, AlsoCode1 and AlsoCode2. A box key stores an item index, and the boxes
// differ in item order: index 1 is DIVX for DescCode1 but XVID for DescCode2.
const kelmo::PatchValues kDesign = {"XVID", "XVID", false, "24", "DIVX", "DX50", false, "", ""};

// The stored values of the user "alice", as the settings dialog leaves them, read the way
// the dialog restores them over its design values.
TEST(StoredSettings, ReadAsTheDialogRestoresThem) {
    struct Case {
        const char* name;
        const char* ini;
        kelmo::PatchValues expected;
    };
    const Case cases[] = {
        {"empty file", "", kDesign},
        {"other user only", "[bob]\nDescCode1=1\nForceMSMP4=1\n", kDesign},
        {"every second item and both flags",
         "[alice]\nSetupFormTop=5\nSetupFormLeft=6\nDescCode2=1\nForceMSMP4=1\nUsedCode2=1\n"
         "ChangeVideoSample=1\nVideoSample=1\nDescCode1=1\nUsedCode1=1\n",
         {"DIVX", "DX50", true, "16", "XVID", "XVID", true, "", ""}},
        {"section and key names in another case",
         "[ALICE]\ndesccode1=1\nforcemsmp4=1\n",
         {"DIVX", "XVID", false, "24", "DIVX", "DX50", true, "", ""}},
        {"typed codes beside index -1",
         "[alice]\nDescCode1=-1\nDescCode1Text=MP4S\nVideoSample=-1\nVideoSampleText=32\n",
         {"MP4S", "XVID", false, "32", "DIVX", "DX50", false, "", ""}},
        {"index -1 without a typed code empties the box",
         "[alice]\nUsedCode2=-1\n",
         {"XVID", "XVID", false, "24", "DIVX", "", false, "", ""}},
        {"a typed code is ignored while the index names an item",
         "[alice]\nUsedCode2=1\nUsedCode2Text=MP4S\nDescCode2=0\nDescCode2Text=ABCD\n",
         {"XVID", "XVID", false, "24", "DIVX", "XVID", false, "", ""}},
        {"an index past the list clears the box",
         "[alice]\nDescCode2=5\n",
         {"XVID", "XVID", false, "24", "", "DX50", false, "", ""}},
        {"hexadecimal and signed numbers",
         "[alice]\nDescCode1=$1\nUsedCode1=0x1\nDescCode2= +1\n",
         {"DIVX", "DX50", false, "24", "XVID", "DX50", false, "", ""}},
        {"texts that are not numbers keep the design value",
         "[alice]\nDescCode1=abc\nChangeVideoSample=abc\nForceMSMP4=\n", kDesign},
        {"any flag other than 0 is ticked",
         "[alice]\nChangeVideoSample=2\nForceMSMP4=-1\n",
         {"XVID", "XVID", true, "24", "DIVX", "DX50", true, "", ""}},
        {"further codes as stored",
         "[alice]\nAlsoCode1=XVIX\nAlsoCode2=DX50 MP4V\n",
         {"XVID", "XVID", false, "24", "DIVX", "DX50", false, "XVIX", "DX50 MP4V"}},
        // Left for the patcher to refuse, naming the key: another value would be a guess.
        {"values that cannot be written are kept as stored",
         "[alice]\nUsedCode1=-1\nUsedCode1Text=AB\nVideoSample=-1\nVideoSampleText=abc\n"
         "AlsoCode2=DX50 TOOLONG\n",
         {"XVID", "AB", false, "abc", "DIVX", "DX50", false, "", "DX50 TOOLONG"}},
    };
    fixtures::TempDir dir;
    const std::string path = (dir / "kelmo.ini").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The end pointer stops before the terminating NUL, so the bytes are the text alone.
        fixtures::writeFile(path, fixtures::Bytes(c.ini, c.ini + std::string(c.ini).size()));
        const kelmo::FixedPatchSettings read =
            kelmo::settings_schema::LoadStoredPatchSettings(path, "alice");
        EXPECT_EQ(valuesOf(read), c.expected);
        // This holds for the cases that fall back to the design values too: storedIn names the
        // file even when it has no entry for the user.
        EXPECT_EQ(read.storedIn, path);
    }
}

TEST(StoredSettings, MissingFileGivesTheDesignValuesAndCreatesNothing) {
    fixtures::TempDir dir;
    // The folder "no" is missing as well, so the check on the parent below catches a loader that
    // creates either the folder or the file in it.
    const auto path = dir / "no" / "kelmo.ini";
    EXPECT_EQ(valuesOf(kelmo::settings_schema::LoadStoredPatchSettings(path.string(), "alice")),
              valuesOf(kelmo::settings_schema::DesignDefaults()));
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

}  // namespace
