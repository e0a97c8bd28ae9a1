#pragma once

#include <string>

namespace kelmo {

// The name of the user the program runs as: from the password database by the effective
// user id (POSIX), the logon name (Windows); "" when the system has none.
std::string LogonUserName();

}  // namespace kelmo
