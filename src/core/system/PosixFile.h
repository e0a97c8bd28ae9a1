#pragma once

#include <sys/stat.h>

#include "core/system/SystemFile.h"

// What the POSIX files of this folder share about opening a file and telling its status, so
// that a file opened or looked at through io_uring (FileBatchPosix.cpp) is opened and told as
// SystemFile itself does it (SystemFilePosix.cpp).
namespace kelmo {

// The open(2) flags for file_open `flags`, O_CLOEXEC among them.
int PosixOpenFlags(unsigned flags);

// The status stat(2) or fstat(2) gave, as FileStatus says it.
FileStatus StatusFromStat(const struct stat& st);

}  // namespace kelmo
