# What the Windows build needs beyond the sources' own CMake files. Included by the top
# CMakeLists before src/cli when building for Windows (the `windows` preset).

# CLI11 is header-only: the cross build takes Debian's headers (libcli11-dev), but only
# their own folder, never the rest of the build machine's /usr/include, whose headers are
# glibc's.
set(KELMO_CLI11_FOLDER "/usr/include/CLI" CACHE PATH "The CLI folder of CLI11's headers")
if(NOT EXISTS "${KELMO_CLI11_FOLDER}/CLI.hpp")
    message(FATAL_ERROR "CLI11's headers are not in ${KELMO_CLI11_FOLDER} (Debian: libcli11-dev)")
endif()
set(KELMO_CLI11_INCLUDE "${PROJECT_BINARY_DIR}/cli11-include")
file(MAKE_DIRECTORY "${KELMO_CLI11_INCLUDE}")
file(CREATE_LINK "${KELMO_CLI11_FOLDER}" "${KELMO_CLI11_INCLUDE}/CLI" SYMBOLIC)

# The version resources (cmake/VersionInfo.cmake) are compiled by windres.
enable_language(RC)

# The stack protector's checks live in libssp with mingw-w64; the driver links it when the
# option is given at link time too.
add_link_options(-fstack-protector-strong)
