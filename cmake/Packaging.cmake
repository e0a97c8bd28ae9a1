# The Debian package, made by CPack from the install rules: in a build folder,
#   cpack -G DEB
# writes kelmo_<version>_<arch>.deb (scripts/make-deb.sh does it from the release build and
# runs lintian on it). Included last by the top CMakeLists, after every install rule.

# Debian wants the package's documents in /usr/share/doc/kelmo: the copyright file as it is,
# the changelog (in Debian's changelog format; a version without a Debian revision makes a
# native package, whose changelog is changelog.gz) compressed with gzip -9n.
find_program(GZIP gzip REQUIRED)
set(KELMO_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${KELMO_CHANGELOG}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/packaging/changelog ${KELMO_CHANGELOG}
    COMMAND ${GZIP} -9 --no-name --force ${KELMO_CHANGELOG}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/packaging/changelog
    VERBATIM)
add_custom_target(kelmo_changelog ALL DEPENDS ${KELMO_CHANGELOG}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/docs/packaging/copyright ${KELMO_CHANGELOG}.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmo)
set(CPACK_PACKAGE_VENDOR Brindlecraft)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brindlecraft <kelmo@brindlecraft.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "relabel the codec FourCCs of MPEG-4 AVI files in place")
# Debian shows the long description as it is: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "KELMO rewrites the codec label (FourCC) of the video stream in AVI
files, so that players which refuse one label accept the file. Drop
files on its small window, or give them to the command line tool
kelmo-cli: each file's FourCC is sorted into a codec family (XviD; DivX
and other MPEG-4; the old DivX ;-) codes) and the stream handler and
compression FourCCs are rewritten in place with the chosen codes. No
other byte is touched and no copy is made. Every change is journaled
and can be undone.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release binaries carry no debugging symbols into the package.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brindlecraft <kelmo@brindlecraft.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(KELMO_SITE_ADDRESS)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELMO_SITE_ADDRESS})
endif()
# Depends comes from the libraries the programs link, as dpkg-shlibdeps (dpkg-dev) finds
# them, so it matches the distribution the package is built on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's help and web-site items hand the help PDF and the address to xdg-open (and ask
# xdg-mime whether a PDF viewer is set up); without it they can only say what to do by hand.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")

include(CPack)
