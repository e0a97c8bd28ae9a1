#include <unistd.h>

#include "cli/KelmoCli.h"
#include "cli/StandardStreams.h"
#include "core/i18n/Translation.h"

int main(int argc, char** argv) {
    kelmo::cli::GuardStandardDescriptors();
    // The language comes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG (core/i18n/Translation.h),
    // not from setlocale(): the tool never calls it, so the system's error texts in its
    // lines stay as they have always been, in English, whatever the locale.
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    kelmo::cli::StandardStreams streams;
    const int status =
        kelmo::cli::Run(argc, argv, streams.out(), streams.err(), ::isatty(STDERR_FILENO) == 1);
    return streams.finish(status);
}
