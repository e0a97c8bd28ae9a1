#include <algorithm>

#include "core/system/OpenFileBudget.h"

namespace kelmo {

// Windows counts handles, not descriptors, and its limit (about 16 million per process) is
// far beyond any group of files the program holds open.
std::size_t FilesPerGroup(std::size_t most) {
    return std::max<std::size_t>(most, 1);
}

void ReserveOpenFiles(std::size_t) {}

}  // namespace kelmo
