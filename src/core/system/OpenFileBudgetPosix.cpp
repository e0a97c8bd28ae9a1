#include "core/system/OpenFileBudget.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace kelmo {

std::size_t FilesPerGroup(std::size_t most) {
    constexpr rlim_t kReserve = 24;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::max<std::size_t>(most, 1);
    }
    const rlim_t spare = limit.rlim_cur > kReserve ? (limit.rlim_cur - kReserve) / 2 : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(spare), 1,
                                   std::max<std::size_t>(most, 1));
}

void ReserveOpenFiles(std::size_t count) {
    // A descriptor at the far end of the room grows the table to hold it; closing it leaves
    // the table as it is. The descriptors the program keeps besides come first.
    constexpr rlim_t kKept = 32;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 1) {
        return;
    }
    const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(count) + kKept, 1 << 20);
    const int far = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC,
                            static_cast<int>(std::min(wanted, limit.rlim_cur - 1)));
    if (far >= 0) {
        ::close(far);
    }
}

}  // namespace kelmo
