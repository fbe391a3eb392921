# Run by CPack between staging the installed files and making the package:
# gzips every manual page in the staging tree, as Debian packages carry them
# (-n keeps the name and time stamp out, so the bytes are reproducible).

file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
if(NOT pages)
  message(FATAL_ERROR "no manual pages found under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
