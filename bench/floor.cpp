// The floor for patching: per file only the system calls any in-place patch of two header
// fields needs (open, one read, two positioned writes, close), with no checks and no output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const int fd = ::open(argv[i], O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            ++failures;
            continue;
        }
        char handler[4];
        if (::pread(fd, handler, 4, 112) != 4 || ::pwrite(fd, "DIVX", 4, 112) != 4 ||
            ::pwrite(fd, "DX50", 4, 188) != 4) {
            ++failures;
        }
        ::close(fd);
    }
    if (failures != 0) {
        std::fprintf(stderr, "%d files failed\n", failures);
    }
    return failures == 0 ? 0 : 1;
}
