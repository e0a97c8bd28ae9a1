// A DLL put beside a copy of kelmo-cli.exe under a system library's name (USERENV.dll,
// VERSION.dll) by tests/cli/WindowsCliTest.sh: loaded, it leaves "<its own path>.loaded"
// behind, so the test sees that the program took it instead of the system's.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 1] = {};
        const DWORD n = ::GetModuleFileNameW(self, path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            const std::wstring marker = std::wstring(path, n) + L".loaded";
            ::CloseHandle(::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }
    return TRUE;
}
