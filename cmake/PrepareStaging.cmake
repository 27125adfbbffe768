# Run by CPack between staging the install and building the package, to leave
# the files as Debian wants them: the programs without the compiler's notes
# (CPack's stripping keeps them), the manual pages compressed with gzip -9
# and without the name and time stamp.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND "${CPACK_MIRROTONE_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT programs OR NOT pages)
  message(FATAL_ERROR "no programs or no manual pages in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
