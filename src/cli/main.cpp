#include <unistd.h>

#include <iostream>

#include "cli/KelmoCli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return kelmo::cli::Run(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
