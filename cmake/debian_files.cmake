# The files Debian asks of a package, made from the project's own: the
# copyright file (machine-readable, with the licence text of LICENSE), the
# changelog (one entry per release of CHANGELOG.md, which lists the
# changes), and ilbmtool's manual page, made by help2man from the help the
# built ilbmtool prints. Sets ILBM_DEBIAN_DOCUMENTS, the files for the
# documentation folder; installs the manual page.

set(ILBM_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian-files)
file(MAKE_DIRECTORY ${ILBM_DEBIAN_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/copyright.in)

# copyright: LICENSE's copyright line, and its text from the permission on,
# as a field's continuation lines (a space before each, " ." for a blank).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ILBM_LICENSE)
if(NOT ILBM_LICENSE MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line")
endif()
set(ILBM_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${ILBM_LICENSE}" "Permission is hereby granted" ILBM_PERMISSION_AT)
if(ILBM_PERMISSION_AT LESS 0)
  message(FATAL_ERROR "LICENSE has no permission text")
endif()
string(SUBSTRING "${ILBM_LICENSE}" ${ILBM_PERMISSION_AT} -1 ILBM_LICENSE_TEXT)
string(STRIP "${ILBM_LICENSE_TEXT}" ILBM_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" ILBM_LICENSE_TEXT "${ILBM_LICENSE_TEXT}")
string(REPLACE "\n" "\n " ILBM_LICENSE_TEXT " ${ILBM_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${ILBM_DEBIAN_DIR}/copyright @ONLY)

# changelog: the releases of CHANGELOG.md ("## VERSION - YYYY-MM-DD"),
# newest first, each dated at noon UTC of its day.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ILBM_RELEASES
     REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
set(ILBM_DEBIAN_CHANGELOG "")
set(ILBM_RELEASE_EPOCH "")
foreach(release IN LISTS ILBM_RELEASES)
  string(REGEX MATCH "^## ([0-9.]+) - ([0-9-]+)" release "${release}")
  set(version ${CMAKE_MATCH_1})
  set(day ${CMAKE_MATCH_2})
  execute_process(COMMAND date -u -R -d "${day} 12:00 UTC" OUTPUT_VARIABLE stamp
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(ILBM_RELEASE_EPOCH STREQUAL "")
    execute_process(COMMAND date -u +%s -d "${day} 12:00 UTC" OUTPUT_VARIABLE ILBM_RELEASE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  string(APPEND ILBM_DEBIAN_CHANGELOG
    "ilbm-filter (${version}) unstable; urgency=medium\n\n"
    "  * Release ${version}; its changes are listed in CHANGELOG.md beside this\n"
    "    file.\n\n"
    " -- ${ILBM_PACKAGE_MAINTAINER}  ${stamp}\n\n")
endforeach()
if(NOT ILBM_RELEASES MATCHES "^## ${PROJECT_VERSION} ")
  # The package check fails on this too; the build goes on.
  message(WARNING "CHANGELOG.md has no entry '## ${PROJECT_VERSION} - DATE' at its top: "
                  "the package's changelog will not name this version")
endif()
string(STRIP "${ILBM_DEBIAN_CHANGELOG}" ILBM_DEBIAN_CHANGELOG)
file(CONFIGURE OUTPUT ${ILBM_DEBIAN_DIR}/changelog CONTENT "${ILBM_DEBIAN_CHANGELOG}\n" @ONLY)

find_program(ILBM_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${ILBM_DEBIAN_DIR}/changelog.gz
  COMMAND ${ILBM_GZIP} -9nkf ${ILBM_DEBIAN_DIR}/changelog
  DEPENDS ${ILBM_DEBIAN_DIR}/changelog
  COMMENT "Debian changelog"
  VERBATIM)
set(ILBM_DEBIAN_OUTPUTS ${ILBM_DEBIAN_DIR}/changelog.gz)
set(ILBM_DEBIAN_DOCUMENTS ${ILBM_DEBIAN_DIR}/copyright ${ILBM_DEBIAN_DIR}/changelog.gz)

# The manual page, from the help of the ilbmtool just built: it follows the
# commands and options by itself. Dated by the latest release, so that the
# same sources make the same page.
if(TARGET ilbmtool)
  find_program(ILBM_HELP2MAN help2man)
  if(ILBM_HELP2MAN)
    set(page ${ILBM_DEBIAN_DIR}/ilbmtool.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E env ILBMTOOL=$<TARGET_FILE:ilbmtool> SOURCE_DATE_EPOCH=${ILBM_RELEASE_EPOCH}
              ${ILBM_HELP2MAN} --no-info --no-discard-stderr
              "--name=inspect, convert and edit IFF ILBM images"
              --include=${PROJECT_SOURCE_DIR}/packaging/ilbmtool.h2m --output=${page}
              ${PROJECT_SOURCE_DIR}/packaging/ilbmtool-help.sh
      COMMAND ${ILBM_GZIP} -9nf ${page}
      DEPENDS ilbmtool ${PROJECT_SOURCE_DIR}/packaging/ilbmtool-help.sh ${PROJECT_SOURCE_DIR}/packaging/ilbmtool.h2m
      COMMENT "Manual page of ilbmtool (help2man)"
      VERBATIM)
    list(APPEND ILBM_DEBIAN_OUTPUTS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man not found: no manual page for ilbmtool (scripts/setup.sh installs it)")
  endif()
endif()
add_custom_target(debian_files ALL DEPENDS ${ILBM_DEBIAN_OUTPUTS})
