// The version reader on Windows: the VERSIONINFO resource that kelmo_add_version_info
// compiles in, read through GetFileVersionInfoW and VerQueryValueW.
#include <gtest/gtest.h>

#include <string>

#include "core/system/VersionBlock.h"

namespace {

struct VersionRow {
    const char* probe;
    int index;
    const char* expected;
};

class VersionResource : public testing::TestWithParam<VersionRow> {};

TEST_P(VersionResource, ReadsTheFirstTranslationsStrings) {
    EXPECT_EQ(kelmo::GetVersionInfoText(GetParam().probe, GetParam().index), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VersionResource,
    testing::Values(VersionRow{KELMO_PROBE_PROGRAM, 0, "CompanyName : Brindlecraft"},
                    VersionRow{KELMO_PROBE_PROGRAM, 2, "FileVersion : 1.0.3.6"},
                    VersionRow{KELMO_PROBE_PROGRAM, 5, "OriginalFilename : kelmo"},
                    // The string: the same version as the file and the fixed part.
                    VersionRow{KELMO_PROBE_PROGRAM, 7, "ProductVersion : 1.0.3.6"},
                    VersionRow{KELMO_PROBE_PROGRAM, -1, "FileVersion : 1.0.3.6"},
                    VersionRow{KELMO_PROBE_FOREIGN, 1, "FileDescription : None"},  // empty
                    VersionRow{KELMO_PROBE_FOREIGN, 2, "FileVersion : 2.5.0.1"},
                    VersionRow{KELMO_PROBE_FOREIGN, 3, "InternalName : None"},  // left out
                    VersionRow{"C:\\windows\\no such file.exe", 2, "unidentified"}));

}  // namespace
