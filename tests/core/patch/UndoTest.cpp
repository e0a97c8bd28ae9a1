#include "core/patch/Undo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <vector>

namespace {

using kelmo::RestoreOutcome;

// Each outcome lands in its own count, and only there: the summary of kelmo-cli and the
// window's report both read them.
TEST(UndoTallyTest, CountsEachOutcomeInItsOwnCount) {
    struct Case {
        std::vector<RestoreOutcome> outcomes;
        int restored, alreadyRestored, leftAlone, failed;
    };
    using enum RestoreOutcome;
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{Restored}, 1, 0, 0, 0},
        {{AlreadyRestored}, 0, 1, 0, 0},
        {{LeftAlone}, 0, 0, 1, 0},
        {{Failed}, 0, 0, 0, 1},
        {{Failed, LeftAlone, Restored, Failed, AlreadyRestored, Failed, LeftAlone, Failed},
         1,
         1,
         2,
         4},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        kelmo::UndoResult result;
        for (const RestoreOutcome outcome : c.outcomes) {
            result.files.push_back({"file.avi", outcome});
        }
        const kelmo::UndoTally tally = result.tally();
        EXPECT_EQ(tally.restored, c.restored);
        EXPECT_EQ(tally.alreadyRestored, c.alreadyRestored);
        EXPECT_EQ(tally.leftAlone, c.leftAlone);
        EXPECT_EQ(tally.failed, c.failed);
    }
}

}  // namespace
