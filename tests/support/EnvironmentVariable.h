#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with nullptr, unsets) an environment variable for the life of the object and
// puts the previous state back afterwards. With only a name, it just restores at the end.
class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
    }
    EnvironmentVariable(const char* name, const char* value) : EnvironmentVariable(name) {
        set(value);
    }
    ~EnvironmentVariable() { set(previous_ ? previous_->c_str() : nullptr); }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

    void set(const char* value) const {
#ifdef _WIN32
        // The C runtime's _putenv_s sets the process's environment too, where Windows'
        // own GetEnvironmentVariableW reads it; an empty value removes the variable.
        ::_putenv_s(name_, value != nullptr ? value : "");
#else
        if (value != nullptr) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
#endif
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};
