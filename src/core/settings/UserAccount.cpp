#include "core/settings/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelmo {

std::string LogonUserName() {
    try {
        const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
        // The record's size is not known in advance; ERANGE asks for a bigger buffer.
        for (; size <= 1024 * 1024; size *= 2) {
            std::vector<char> buffer(size);
            passwd entry{};
            passwd* result = nullptr;
            const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
            if (rc == ERANGE) {
                continue;
            }
            if (rc != 0 || result == nullptr || result->pw_name == nullptr) {
                return {};
            }
            return result->pw_name;
        }
    } catch (...) {
    }
    return {};
}

}  // namespace kelmo
