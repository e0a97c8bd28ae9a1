#pragma once

#include <cstddef>

namespace kelmo {

// How many files a batch may hold open at once: half of what the open-file limit
// (RLIMIT_NOFILE) leaves after a reserve for the descriptors the program keeps besides
// (standard streams, the journal, its folder and lock, a settings file, the display
// connection), at least 1 and at most `most`. The patcher and the undo size their groups by
// it, so that whatever batch one of them can write the other can reverse under the same limit.
std::size_t FilesPerGroup(std::size_t most);

// Makes room in the process's table of open files for `count` more at once, while the
// process still has one thread: the table grows by doubling as files are opened, and once
// threads share it each growth waits for every processor to pass a quiescent state (Linux:
// synchronize_rcu), several milliseconds each on a virtual machine. Call it before starting
// the threads that will open the files. Best effort; nothing to do on Windows.
void ReserveOpenFiles(std::size_t count);

}  // namespace kelmo
