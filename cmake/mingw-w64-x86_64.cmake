# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread compilers, whose
# C++ runtime has std::thread and std::mutex): packages mingw-w64 and
# g++-mingw-w64-x86-64-posix. Programs built here run on the build machine under wine, which
# is also how ctest runs the tests (the emulator below).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELMO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELMO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELMO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELMO_MINGW_TRIPLET}-windres)

# Libraries, headers and packages come from the mingw sysroot (and the prefixes a build adds,
# such as the unpacked Qt); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KELMO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every Windows program of the build runs under wine in a prefix of the build's own, made
# once by scripts/wine-prefix.sh; WINEDEBUG=-all keeps wine's notes out of the programs'
# output, which the tests read.
set(KELMO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The wine prefix the build's programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${KELMO_WINEPREFIX} WINEDEBUG=-all wine)
