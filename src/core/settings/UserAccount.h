#pragma once

#include <string>

namespace kelmo {

// The name of the user the program runs as, from the password database by the effective
// user id; "" when that id has no entry.
std::string LogonUserName();

}  // namespace kelmo
