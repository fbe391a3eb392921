# SPDX-License-Identifier: ISC
# Release builds carry the protections a distribution gives its own programs:
# the tools read untrusted files. Included for release build types only.
#
# Where dpkg-buildflags exists its flags are taken as they come, so that a
# packager's own settings win (DEB_BUILD_MAINT_OPTIONS, DEB_CXXFLAGS_APPEND
# and the rest, /etc/dpkg/buildflags.conf). hardening=+all goes in front of
# any DEB_BUILD_MAINT_OPTIONS from the environment: later options override
# earlier ones, and Debian 12 leaves BINDNOW out without it. A cross build
# asks for its target's flags: DEB_HOST_ARCH from the environment, or else the
# Debian architecture of the compiler's multiarch triplet; when neither is
# known, it takes the set below, as a system without dpkg does.
#
# Either way the source and build folders are mapped out of the objects, so
# that where a tree was built leaves no trace in the programs, nor in the
# build ids computed over them.

find_program(VT_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(VT_DPKG_BUILDFLAGS)

string(STRIP "hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}" vt_maint_options)
set(vt_buildflags_env "DEB_BUILD_MAINT_OPTIONS=${vt_maint_options}")
if(VT_DPKG_BUILDFLAGS AND CMAKE_CROSSCOMPILING AND NOT DEFINED ENV{DEB_HOST_ARCH})
  execute_process(COMMAND dpkg-architecture -t "${CMAKE_CXX_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
                  OUTPUT_VARIABLE vt_host_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE vt_status ERROR_QUIET)
  if(vt_status EQUAL 0 AND vt_host_arch AND CMAKE_CXX_LIBRARY_ARCHITECTURE)
    list(APPEND vt_buildflags_env "DEB_HOST_ARCH=${vt_host_arch}")
  else()
    set(VT_DPKG_BUILDFLAGS "")
  endif()
endif()

if(VT_DPKG_BUILDFLAGS)
  # dpkg-buildflags maps its working folder to "." in the file names it
  # leaves in objects: run it in the source folder.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${vt_buildflags_env}
                            ${VT_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE vt_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE vt_status)
    if(NOT vt_status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(vt_${kind} UNIX_COMMAND "${vt_flags}")
  endforeach()
  add_compile_options(${vt_CPPFLAGS} ${vt_CXXFLAGS})
  add_link_options(${vt_LDFLAGS})
  message(STATUS "Hardening from dpkg-buildflags (${vt_buildflags_env}): ${vt_CPPFLAGS} ${vt_CXXFLAGS} ${vt_LDFLAGS}")
else()
  # What dpkg-buildflags gives on Debian 12 with hardening=+all; PIE is asked
  # for, since not every compiler makes it by default.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                      -Wformat -Werror=format-security
                      "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: the built-in set (no dpkg-buildflags for this target)")
endif()
add_compile_options("-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
set(VT_HARDENED ON)
