# Qt for the Windows build, and what kelmo.exe needs beside it to run.
#
# Debian packages no Qt for mingw-w64; a build of qtbase made with Debian's mingw-w64 is kept
# as an archive (KELMO_QT_MINGW_ARCHIVE; its README says how it was built). It is unpacked
# into the build folder once, and its host tools (moc, rcc) are Debian's own Qt of the same
# version (QT_HOST_PATH). It has no Qt SVG: the Windows build uses raster images.
#
# Included by the top CMakeLists.txt before find_package(Qt6) when building for Windows.

include_guard(GLOBAL)

# The archive lies outside the repository and is named by KELMO_QT_MINGW_ARCHIVE: a cache
# variable (-D), else the environment variable of the same name (scripts/build-windows.sh and
# .ci/run hand it over so); an environment that names another archive later wins. Once
# unpacked, the copy inside the build folder (qt6-mingw/) is the cache every later configure
# uses, so the variable is needed by the first build only; the archive's hash is kept beside
# it, and another archive named later replaces it. Nothing of the build names a path outside
# the repository but the archive's, which only this unpacking reads.
set(KELMO_QT_MINGW_ARCHIVE "$ENV{KELMO_QT_MINGW_ARCHIVE}"
    CACHE FILEPATH "qtbase built for mingw-w64: an archive holding one folder qt6-mingw/")
if(DEFINED ENV{KELMO_QT_MINGW_ARCHIVE} AND NOT "$ENV{KELMO_QT_MINGW_ARCHIVE}" STREQUAL ""
        AND NOT "$ENV{KELMO_QT_MINGW_ARCHIVE}" STREQUAL "${KELMO_QT_MINGW_ARCHIVE}")
    set_property(CACHE KELMO_QT_MINGW_ARCHIVE PROPERTY VALUE "$ENV{KELMO_QT_MINGW_ARCHIVE}")
endif()
set(KELMO_QT_MINGW_PREFIX "${CMAKE_BINARY_DIR}/qt6-mingw")
set(unpacked_stamp "${CMAKE_BINARY_DIR}/qt6-mingw.sha256")

set(unpacked_hash "")
if(EXISTS "${unpacked_stamp}")
    file(READ "${unpacked_stamp}" unpacked_hash)
    string(STRIP "${unpacked_hash}" unpacked_hash)
endif()
set(archive_hash "")
if(NOT KELMO_QT_MINGW_ARCHIVE STREQUAL "" AND EXISTS "${KELMO_QT_MINGW_ARCHIVE}")
    file(SHA256 "${KELMO_QT_MINGW_ARCHIVE}" archive_hash)
endif()
# A build folder unpacked before the hash was kept takes the archive named now as its own.
if(EXISTS "${KELMO_QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake" AND unpacked_hash STREQUAL ""
        AND archive_hash)
    file(WRITE "${unpacked_stamp}" "${archive_hash}\n")
    set(unpacked_hash "${archive_hash}")
endif()
if(NOT EXISTS "${KELMO_QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake"
        OR (archive_hash AND NOT archive_hash STREQUAL unpacked_hash))
    if(NOT archive_hash)
        message(FATAL_ERROR "No Qt for mingw-w64: \"${KELMO_QT_MINGW_ARCHIVE}\" is missing "
            "(set KELMO_QT_MINGW_ARCHIVE to the archive of a qtbase built for mingw-w64)")
    endif()
    message(STATUS "Unpacking ${KELMO_QT_MINGW_ARCHIVE}")
    file(REMOVE_RECURSE "${KELMO_QT_MINGW_PREFIX}" "${unpacked_stamp}")
    file(ARCHIVE_EXTRACT INPUT "${KELMO_QT_MINGW_ARCHIVE}" DESTINATION "${CMAKE_BINARY_DIR}")
    if(NOT EXISTS "${KELMO_QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
        message(FATAL_ERROR "${KELMO_QT_MINGW_ARCHIVE} holds no qt6-mingw/lib/cmake/Qt6")
    endif()
    file(WRITE "${unpacked_stamp}" "${archive_hash}\n")
endif()

# The toolchain looks for packages only below its find roots; the unpacked Qt is one.
list(APPEND CMAKE_FIND_ROOT_PATH "${KELMO_QT_MINGW_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${KELMO_QT_MINGW_PREFIX}")
set(QT_HOST_PATH "/usr" CACHE PATH "The build machine's Qt, whose moc and rcc the Windows build runs")
# Debian's Qt keeps its CMake packages under the build machine's multiarch triplet, which a
# cross build's CMAKE_LIBRARY_ARCHITECTURE (the target's) does not name.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/${build_multiarch}/cmake" CACHE PATH
    "The CMake packages of the build machine's Qt")

# kelmo_install_windows_runtime(): install rules for what kelmo.exe and kelmo-cli.exe load
# beside them: the Qt libraries and plugins, the mingw-w64 runtime, Qt's own Japanese texts
# and a qt.conf that tells Qt to find all of them in the program's folder.
function(kelmo_install_windows_runtime)
    foreach(module Core Gui Widgets Network)
        install(FILES "${KELMO_QT_MINGW_PREFIX}/bin/Qt6${module}.dll" DESTINATION .)
    endforeach()
    install(FILES "${KELMO_QT_MINGW_PREFIX}/plugins/platforms/qwindows.dll" DESTINATION platforms)
    install(FILES "${KELMO_QT_MINGW_PREFIX}/plugins/styles/qwindowsvistastyle.dll"
        DESTINATION styles)
    foreach(library IN LISTS KELMO_MINGW_RUNTIME_DLLS)
        install(FILES "${library}" DESTINATION .)
    endforeach()
    # Debian's qt6-translations-l10n, of the same Qt version as the archive.
    set(qt_texts "/usr/share/qt6/translations/qtbase_ja.qm")
    if(NOT EXISTS "${qt_texts}")
        message(FATAL_ERROR "${qt_texts} is missing (Debian package qt6-translations-l10n)")
    endif()
    install(FILES "${qt_texts}" DESTINATION translations)
    install(FILES "${PROJECT_SOURCE_DIR}/src/gui/windows/qt.conf" DESTINATION .)
    # The licences of all that, and KELMO's own (packaging/windows/THIRD-PARTY.txt says what
    # is under which): in the zip and in the installer alike.
    set(notices "${PROJECT_SOURCE_DIR}/packaging/windows")
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt)
    install(FILES "${notices}/THIRD-PARTY.txt" DESTINATION .)
    install(FILES
        "${notices}/licences/LGPL-3.txt"
        "${notices}/licences/GPL-3.txt"
        "${notices}/licences/Qt-third-party-notices.txt"
        "${notices}/licences/GCC-runtime-library-exception.txt"
        "${notices}/licences/winpthreads.txt"
        "${notices}/qt6-base-6.4.2-mingw-no-wintab.patch"
        DESTINATION licences)
endfunction()

# The mingw-w64 runtime libraries the programs link against: the C++ library, GCC's support
# library, the POSIX threads under std::thread and the stack protector's checks
# (-fstack-protector-strong, _FORTIFY_SOURCE), as the posix-thread compiler finds them.
set(KELMO_MINGW_RUNTIME_DLLS)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} knows no ${name}")
    endif()
    get_filename_component(found "${found}" REALPATH)
    list(APPEND KELMO_MINGW_RUNTIME_DLLS "${found}")
endforeach()

# Programs run from the build folder under wine (the window's tests) find the Qt and mingw-w64
# libraries in one folder, the unpacked Qt's bin\ with the runtime copied in, and Qt's plugins
# (the offscreen platform among them) in its plugins\. Wine reads both variables as Windows
# paths; its drive Z: is the machine's root. It hands over no QT_ variable of the machine's
# own (its Linux side may use Qt itself): a program under it sees WINEQT_X as QT_X.
file(COPY ${KELMO_MINGW_RUNTIME_DLLS} DESTINATION "${KELMO_QT_MINGW_PREFIX}/bin")
set(KELMO_WINDOWS_QT_RUN_ENV
    "WINEPATH=Z:${KELMO_QT_MINGW_PREFIX}/bin"
    "WINEQT_PLUGIN_PATH=Z:${KELMO_QT_MINGW_PREFIX}/plugins")
