# The Debian package that `cpack -G DEB` makes from an installed build:
#
#   cmake --build build && (cd build && cpack -G DEB)   # build/orvantis_<version>_<arch>.deb
#
# scripts/package-test.sh builds it, runs lintian and installs it into a
# fresh Debian root.

# packaging/debian/changelog is the record of releases: its top entry must be
# this version, and gives the release date to the metainfo.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog _orvantis_changelog)
list(GET _orvantis_changelog 0 _orvantis_top)
if(NOT _orvantis_top MATCHES "^orvantis \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/debian/changelog: the first line is no entry: ${_orvantis_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog: the top entry is ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}")
endif()
foreach(_orvantis_line IN LISTS _orvantis_changelog)
  if(_orvantis_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(_orvantis_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND _orvantis_months ${CMAKE_MATCH_2} _orvantis_month)
    math(EXPR _orvantis_month "${_orvantis_month} + 1")
    math(EXPR _orvantis_day "${CMAKE_MATCH_1}")
    if(_orvantis_month LESS 10)
      set(_orvantis_month "0${_orvantis_month}")
    endif()
    if(_orvantis_day LESS 10)
      set(_orvantis_day "0${_orvantis_day}")
    endif()
    set(ORVANTIS_RELEASE_DATE "${CMAKE_MATCH_3}-${_orvantis_month}-${_orvantis_day}")
    break()
  endif()
endforeach()
if(NOT ORVANTIS_RELEASE_DATE)
  message(FATAL_ERROR "packaging/debian/changelog: the top entry has no date line")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvantis)
set(CPACK_PACKAGE_VENDOR "The Orvantis authors")
set(CPACK_PACKAGE_CONTACT "${ORVANTIS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read the records stored in handheld light meters")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANTIS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORVANTIS_URL}")
# The libraries the executables link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window starts in Chinese: its font, and Qt's own texts (the buttons of
# its boxes, the save dialog) from Qt's Chinese catalogue.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n")
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Orvantis reads the measurements stored in a handheld light meter over
USB HID (illuminance, colour temperature, flicker, Ra, PPFD, UV,
spectra), shows them as a table that follows the meter's model, and
exports them as Excel 97-2003 workbooks. Every text exists in Chinese
and English.
.
A command line exports the records to .xls or .csv without a display,
for scripts and scheduled jobs. orvantis-demo is the same program on a
simulated instrument; orvantis-virtual-instrument makes that instrument a
real HID device through uhid. A udev rule gives the user at the local seat
access to the meter.]=])
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
