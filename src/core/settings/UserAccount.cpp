/*
 * Forwards to CurrentUserName(), so the platform's own code finds the name.
 */
#include "core/settings/UserAccount.h"

#include "core/system/Environment.h"

namespace kelmo {

std::string LogonUserName() {
    return CurrentUserName();
}

}  // namespace kelmo
