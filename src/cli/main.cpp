#include <unistd.h>

#include <iostream>

#include "cli/KelmoCli.h"
#include "core/i18n/Translation.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // The language comes from LANGUAGE, LC_ALL, LC_MESSAGES and LANG (core/i18n/Translation.h),
    // not from setlocale(): the tool never calls it, so the system's error texts in its
    // lines stay as they have always been, in English, whatever the locale.
    kelmo::InitTranslations(kelmo::DefaultLocaleDir());
    return kelmo::cli::Run(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
