#include <windows.h>

#include <algorithm>

#include "core/system/SingleInstanceLock.h"
#include "core/system/Win32Text.h"

namespace kelmo {

std::string SingleInstanceLock::runtimeFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1) {
        return {};
    }
    std::wstring folder(buffer, n);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    return win32::ToUtf8(folder);
}

SingleInstanceLock::SingleInstanceLock(const std::string& lockName, const std::string& folder) {
    if (lockName.empty()) {
        return;
    }
    // A mutex name may hold no "\" (it would name a namespace): a folder's separators become
    // "/". Without a prefix the name is of the user's session.
    std::string name = folder.empty() ? lockName : folder + "/" + lockName;
    std::replace(name.begin(), name.end(), '\\', '/');
    lockPath_ = name;
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, win32::ToWide(name).c_str());
    if (mutex == nullptr) {
        return;  // Unavailable
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        state_ = State::HeldElsewhere;
        return;
    }
    mutex_ = mutex;
    state_ = State::Acquired;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (mutex_ != nullptr) {
        ::CloseHandle(mutex_);
    }
}

}  // namespace kelmo
