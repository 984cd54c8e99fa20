# The Debian package and the tarball of make package. The package's version
# and its changelog come from packaging/debian/changelog.in, whose first
# entry must be for this version; its copyright file is made from LICENSE in
# the machine-readable format. package-stage.cmake strips the binary,
# compresses the manual page and adds the Debian files to the package.
set(RETEXTOR_MAINTAINER "retextor authors <retextor@users.noreply.invalid>"
    CACHE STRING "Maintainer of the Debian package, as: Name <address>")
if(NOT RETEXTOR_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "RETEXTOR_MAINTAINER must read Name <user@host>: ${RETEXTOR_MAINTAINER}")
endif()

set(debian ${PROJECT_SOURCE_DIR}/packaging/debian)
file(STRINGS ${debian}/changelog.in top LIMIT_COUNT 1)
if(NOT top MATCHES "^retextor \\(${PROJECT_VERSION}-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog.in does not begin with an entry for "
                      "${PROJECT_VERSION}-<revision>: ${top}")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
configure_file(${debian}/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)

# The copyright holders and the permission text of LICENSE, the text
# indented by one space and its empty lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holders "${license}")
set(RETEXTOR_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${license}" "Permission is hereby granted" start)
if(NOT holders OR start LESS 0)
  message(FATAL_ERROR "LICENSE has no copyright line or no permission text")
endif()
string(SUBSTRING "${license}" ${start} -1 text)
string(STRIP "${text}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " RETEXTOR_LICENSE_TEXT " ${text}")
configure_file(${debian}/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)

configure_file(${debian}/lintian-overrides ${PROJECT_BINARY_DIR}/debian/overrides/retextor COPYONLY)

find_program(GZIP gzip REQUIRED)
set(CPACK_RETEXTOR_GZIP ${GZIP})
set(CPACK_RETEXTOR_STRIP ${CMAKE_STRIP})
set(CPACK_RETEXTOR_DEBIAN_FILES ${PROJECT_BINARY_DIR}/debian)
set(CPACK_RETEXTOR_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_RETEXTOR_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_RETEXTOR_MANDIR ${CMAKE_INSTALL_MANDIR})
# cpack packs what is built and builds nothing itself: make package builds
# the tool first, and the packaging test packs the build whose tests are
# running.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-stage.cmake)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME retextor)
set(CPACK_PACKAGE_VENDOR "the retextor authors")
set(CPACK_PACKAGE_CONTACT "${RETEXTOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "carries the texts of one language between XML localization files, in place")
set(CPACK_PACKAGE_DESCRIPTION
    "retextor carries the text of one language from one XML localization file
into another, in place. For every <TEXT> entry of the destination whose
<Tag> also stands in the source, the text between two markers is replaced
by the source's; everything else in the destination stays as it was, byte
for byte. The tool works on the marker strings alone, without parsing XML,
in time linear in the sizes of the files.

A rollback journal keeps the destination either its old or its new bytes
across a failure, a crash or a power cut. Settings are read from
retextor.ini, and every run is logged.")
set(CPACK_PACKAGE_FILE_NAME "retextor-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
