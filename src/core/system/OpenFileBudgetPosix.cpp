#include "core/system/OpenFileBudget.h"

#include <sys/resource.h>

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

}  // namespace kelmo
