# SPDX-License-Identifier: ISC
# Run by CPack between staging the installed files and making the package:
# makes the staging tree what a Debian package carries. The programs are
# stripped as Debian strips them (no symbols beyond those needed, no .comment
# or .note section); manual pages and the changelog are gzipped (-n keeps the
# name and time stamp out, so the bytes are reproducible).

set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

file(GLOB programs "${staging}/*/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no programs found under ${staging}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_VT_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_VT_STRIP} failed on ${program}")
  endif()
endforeach()

file(GLOB_RECURSE pages "${staging}/*/share/man/man[1-9]/*.[1-9]")
file(GLOB changelogs "${staging}/*/share/doc/*/changelog")
if(NOT pages OR NOT changelogs)
  message(FATAL_ERROR "no manual pages or no changelog found under ${staging}")
endif()
foreach(text IN LISTS pages changelogs)
  execute_process(COMMAND gzip -9nf "${text}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${text}")
  endif()
endforeach()
