#include "gui/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kelmo::CommandLine;
using Action = CommandLine::Action;
using Strings = std::vector<std::string>;

// What the window program makes of its arguments: its own options, Qt's options with their
// values (handed to Qt, never taken for files), files also after "--", and usage errors.
TEST(CommandLine, ArgumentsAreOptionsQtOptionsOrFiles) {
    const struct {
        Strings arguments;  // after the program name
        Action action;
        Strings files;
        Strings qt;  // after the program name
    } cases[] = {
        {{}, Action::Run, {}, {}},
        {{"a.avi", "/v/b.avi"}, Action::Run, {"a.avi", "/v/b.avi"}, {}},
        {{"--help"}, Action::Help, {}, {}},
        {{"-h", "a.avi"}, Action::Help, {}, {}},
        {{"--version"}, Action::Version, {}, {}},
        {{"-V"}, Action::Version, {}, {}},
        {{"--version", "--help"}, Action::Help, {}, {}},
        {{"-platform", "offscreen", "a.avi"}, Action::Run, {"a.avi"}, {"-platform", "offscreen"}},
        {{"--style", "Fusion", "-style=Windows", "-reverse", "x.avi"},
         Action::Run,
         {"x.avi"},
         {"--style", "Fusion", "-style=Windows", "-reverse"}},
        {{"-qwindowgeometry", "100x100+5+5", "-display", ":1"},
         Action::Run,
         {},
         {"-qwindowgeometry", "100x100+5+5", "-display", ":1"}},
        // Open With gives `kelmo %F`: after "--" every argument is a file.
        {{"--", "-x.avi", "--help", "-platform", "--"},
         Action::Run,
         {"-x.avi", "--help", "-platform", "--"},
         {}},
        {{"a.avi", "--", "-"}, Action::Run, {"a.avi", "-"}, {}},
        {{"--bogus"}, Action::Usage, {}, {}},
        {{"a.avi", "-x.avi"}, Action::Usage, {}, {}},
        {{"-"}, Action::Usage, {}, {}},
        {{"-reverse=1"}, Action::Usage, {}, {}},
        {{"--help", "--bogus"}, Action::Usage, {}, {}},
        {{"a.avi", "-platform"}, Action::Usage, {}, {}},
    };
    for (const auto& c : cases) {
        Strings arguments{"/usr/bin/kelmo"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += " " + argument;
        }
        const CommandLine line = kelmo::ParseCommandLine(arguments);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.files, c.files) << shown;
        if (c.action == Action::Run) {
            Strings qt{"/usr/bin/kelmo"};
            qt.insert(qt.end(), c.qt.begin(), c.qt.end());
            EXPECT_EQ(line.qtArguments, qt) << shown;
        }
        // A usage error names the argument at fault, the last one in every row.
        EXPECT_EQ(line.error.empty(), c.action != Action::Usage) << shown;
        if (c.action == Action::Usage) {
            EXPECT_NE(line.error.find("'" + c.arguments.back() + "'"), std::string::npos)
                << shown << ": " << line.error;
        }
    }
}

TEST(CommandLine, HelpNamesTheUsageAndTheOptionsAndVersionTheProgram) {
    const std::string help = kelmo::HelpText();
    for (const char* needle : {"kelmo [", "FILE", "FOLDER", "-h, --help", "-V, --version", "--  ",
                               "-platform", "man kelmo"}) {
        EXPECT_NE(help.find(needle), std::string::npos) << needle;
    }
    EXPECT_EQ(kelmo::VersionText(), "kelmo " KELMO_VERSION);
}
