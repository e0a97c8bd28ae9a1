# Qt for the Windows build, and what kelmo.exe needs beside it to run.
#
# Debian packages no Qt for mingw-w64; a build of qtbase made with Debian's mingw-w64 is kept
# as an archive (KELMO_QT_MINGW_ARCHIVE; its README says how it was built). It is unpacked
# into the build folder once, and its host tools (moc, rcc) are Debian's own Qt of the same
# version (QT_HOST_PATH). It has no Qt SVG: the Windows build uses raster images.
#
# Included by the top CMakeLists.txt before find_package(Qt6) when building for Windows.

include_guard(GLOBAL)

# It lies outside the repository: scripts/build-windows.sh hands it over from the variable of
# the same name in its environment.
set(KELMO_QT_MINGW_ARCHIVE "$ENV{KELMO_QT_MINGW_ARCHIVE}"
    CACHE FILEPATH "qtbase built for mingw-w64: an archive holding one folder qt6-mingw/")
set(KELMO_QT_MINGW_PREFIX "${CMAKE_BINARY_DIR}/qt6-mingw")

if(NOT EXISTS "${KELMO_QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
    if(NOT EXISTS "${KELMO_QT_MINGW_ARCHIVE}")
        message(FATAL_ERROR "No Qt for mingw-w64: ${KELMO_QT_MINGW_ARCHIVE} is missing "
            "(set KELMO_QT_MINGW_ARCHIVE to the archive of a qtbase built for mingw-w64)")
    endif()
    message(STATUS "Unpacking ${KELMO_QT_MINGW_ARCHIVE}")
    file(ARCHIVE_EXTRACT INPUT "${KELMO_QT_MINGW_ARCHIVE}" DESTINATION "${CMAKE_BINARY_DIR}")
    if(NOT EXISTS "${KELMO_QT_MINGW_PREFIX}/lib/cmake/Qt6/Qt6Config.cmake")
        message(FATAL_ERROR "${KELMO_QT_MINGW_ARCHIVE} holds no qt6-mingw/lib/cmake/Qt6")
    endif()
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
# paths; its drive Z: is the machine's root.
file(COPY ${KELMO_MINGW_RUNTIME_DLLS} DESTINATION "${KELMO_QT_MINGW_PREFIX}/bin")
set(KELMO_WINDOWS_QT_RUN_ENV
    "WINEPATH=Z:${KELMO_QT_MINGW_PREFIX}/bin"
    "QT_PLUGIN_PATH=Z:${KELMO_QT_MINGW_PREFIX}/plugins")
