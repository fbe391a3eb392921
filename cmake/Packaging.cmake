# SPDX-License-Identifier: ISC
# Debian package of the five programs and their manual pages:
#   cpack -G DEB            (from the build directory)
# The runtime dependencies (libc6, libogg0, libvorbis0a, libvorbisenc2,
# libvorbisfile3, and libflac12 and libtag1v5 for pcmpress) are worked out by
# dpkg-shlibdeps from the programs themselves, with the minimum versions the
# system's shlibs files state.
# The programs are stripped and the manual pages and the changelog compressed
# in the package, as Debian does; its copyright file names the licence in the
# machine-readable format.

set(CPACK_PACKAGE_NAME "vorbis-tapkit")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "vorbis-tapkit maintainers")
set(CPACK_PACKAGE_CONTACT "vorbis-tapkit maintainers <maintainers@vorbis-tapkit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "small Ogg Vorbis filters: encode, decode, report on chains, test seeking")
set(CPACK_PACKAGE_DESCRIPTION
    "Five single-purpose command-line filters around Ogg Vorbis, each reading
standard input: pcmpress encodes PCM (WAV, AIFF, CAF, Wave64, AU or bare)
and FLAC; pcmtap decodes to raw 16-bit PCM with libogg and libvorbis, page
by page; easytap does the same through libvorbisfile; linkscan reports on
the logical bitstreams of a chained file; jumpcheck tests libvorbisfile's
seeking on a file.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Stripped in the staging tree (PackageStaging.cmake) with Debian's options,
# which CPack's own stripping does not take.
set(CPACK_VT_STRIP "${CMAKE_STRIP}")

set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Nothing in the package is a library for others to link against.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# /usr/share/doc/vorbis-tapkit: the copyright file, its licence text taken
# from LICENSE so that the two cannot drift apart, and the changelog, whose
# newest entry must be this version's.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" vt_license)
string(REGEX MATCH "^Copyright \\(c\\) ([^\n]*)" vt_copyright "${vt_license}")
set(vt_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n" "" vt_notice "${vt_license}")
string(STRIP "${vt_notice}" vt_notice)
string(REPLACE "\n\n" "\n.\n" vt_notice "${vt_notice}")
string(REPLACE "\n" "\n " vt_notice "${vt_notice}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in"
               "${PROJECT_BINARY_DIR}/debian/copyright" @ONLY)
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/debian/changelog" vt_newest LIMIT_COUNT 1)
if(NOT vt_newest MATCHES "^${CPACK_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the newest entry is not ${PROJECT_VERSION}")
endif()
install(FILES "${PROJECT_BINARY_DIR}/debian/copyright" "${CMAKE_CURRENT_LIST_DIR}/debian/changelog"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}")

# Stripping and compression happen in the staging tree, just before the
# package is made.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake")

# cpack installs the build tree as it is, without building it first (as
# `cmake --install` does): packaging, and the test that packages from within
# the test run, never start a build. Build before packaging.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "\\\\.m$")

include(CPack)
