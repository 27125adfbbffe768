# The changelog's date: MirrotoneRfc2822Date against GNU date, for days on
# either side of the turn of a month, a year, a leap day and a century, and the
# months whose numbers start with 0 and look octal.
#
# Usage: cmake -P rfc2822_date_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/Rfc2822Date.cmake)
set(days
    2026-12-16 2026-01-01 2025-12-31 2024-02-28 2024-02-29 2024-03-01 2023-03-01
    2000-02-29 2000-03-01 2100-02-28 2100-03-01 2027-08-09 2027-09-08 2031-10-31)
set(failures 0)
foreach(day IN LISTS days)
  MirrotoneRfc2822Date(${day} ours)
  execute_process(COMMAND date -u -R -d "${day}T12:00:00Z" OUTPUT_VARIABLE reference
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT ours STREQUAL reference)
    message(SEND_ERROR "${day}: '${ours}', date says '${reference}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} of the days are wrong")
endif()
