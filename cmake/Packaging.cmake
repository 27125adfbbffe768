# The Debian package, mirrotone_<version>_amd64.deb, made by CPack from the
# install rules (tools/package.sh builds it from a clean Release build). Its
# dependencies are read from the programs by dpkg-shlibdeps.
include(GNUInstallDirs)
include(Rfc2822Date)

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

if(MIRROTONE_TESTS)
  add_test(NAME packaging.rfc2822_date
           COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/tests/install/rfc2822_date_test.cmake)
endif()
