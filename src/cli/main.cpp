#include <string>
#include <vector>

#include "cli/KelmoCli.h"
#include "cli/StandardStreams.h"
#include "core/i18n/Translation.h"
#include "core/system/Environment.h"

int main(int argc, char** argv) {
    kelmo::RestrictLibrarySearch();
    kelmo::cli::GuardStandardDescriptors();
    kelmo::UseUtf8Console();
    // The language comes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG (core/i18n/Translation.h),
    // not from setlocale(): the tool never calls it, so the system's error texts in its
    // lines stay as they have always been, in English, whatever the locale.
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    kelmo::cli::StandardStreams streams;
    // UTF-8 on every system: on Windows from the wide command line.
    const int status = kelmo::cli::Run(kelmo::CommandLineArguments(argc, argv), streams.out(),
                                       streams.err(), kelmo::IsConsole(2));
    return streams.finish(status);
}
