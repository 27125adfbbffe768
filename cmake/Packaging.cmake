# The Debian package, mirrotone_<version>_amd64.deb, made by CPack from the
# install rules (tools/package.sh builds it from a clean Release build). Its
# dependencies are read from the programs by dpkg-shlibdeps.
include(GNUInstallDirs)

# Debian's changelog wants the release day as RFC 2822 gives it, weekday and
# all: Sakamoto's rule gives the weekday of MIRROTONE_RELEASE_DATE (YYYY-MM-DD).
function(MirrotoneRfc2822Date isoDate outVar)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${isoDate}")
  if(NOT matched)
    message(FATAL_ERROR "MIRROTONE_RELEASE_DATE '${isoDate}' is not YYYY-MM-DD")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(monthOffsets 0 3 2 5 0 3 5 1 4 6 2 4)
  set(monthNames Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(dayNames Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR index "${month} - 1")
  list(GET monthOffsets ${index} offset)
  list(GET monthNames ${index} monthName)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET dayNames ${weekday} dayName)
  set(${outVar} "${dayName}, ${CMAKE_MATCH_3} ${monthName} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

set(MIRROTONE_MAINTAINER
    "Mirrotone maintainers <maintainers@users.noreply.c-seed-ab9658fa.example>")
MirrotoneRfc2822Date(${MIRROTONE_RELEASE_DATE} MIRROTONE_RELEASE_DATE_RFC2822)

# The changelog and the terms, where Debian looks for them. The changelog's top
# entry takes the version and release day; older entries are written out. It is
# compressed without a name or time stamp, so the same sources give the same
# file.
set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
  COMMAND gzip -9nc ${packaging_dir}/changelog > ${packaging_dir}/changelog.gz
  DEPENDS ${packaging_dir}/changelog
  VERBATIM)
add_custom_target(mirrotone-changelog ALL DEPENDS ${packaging_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirrotone)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirrotone)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MIRROTONE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time voice inverter: scrambles and descrambles speech")
set(CPACK_PACKAGE_DESCRIPTION
    "Mirrotone listens to the sound card's input, reverses the order of the
frequencies of speech within a band and plays the result at once: plain
speech comes out scrambled, and inverted speech comes out plain again. Its
one small window switches the inverter and a high-pass filter and sets the
point of inversion and the cut-off. It talks to the desktop's sound server
(PulseAudio, or PipeWire through its pulse server), or to the sound card
through PortAudio where no server runs.

mirrotone-invert runs the same inverter on sound files and pipes, at any
sample rate.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIRROTONE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a sound server the program plays through PortAudio on ALSA, whose
# default device is often a plug-in of that package (pulse, jack, rate).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libasound2-plugins)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The staged files made ready for Debian: see the script.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PrepareStaging.cmake)
set(CPACK_MIRROTONE_STRIP ${CMAKE_STRIP})

include(CPack)
