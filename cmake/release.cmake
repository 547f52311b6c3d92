# What a release installs and packs. Linux: ilbmtool and its manual page,
# libilbmfilter.so and the stand-in kernel libimgkernel.so, packed as a .deb
# with the files Debian asks for (cmake/debian_files.cmake). The Windows preset:
# ilbmfilter.dll, its module definition, the stand-in kernel DLL and the
# documents, packed as a .zip named with the version and the calling
# convention. `cmake --build --preset NAME --target package` makes either
# into the build folder.

set(ILBM_DOCUMENTS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# The package's maintainer: a name and an address, as Debian wants them.
set(ILBM_PACKAGE_MAINTAINER "ilbm-filter maintainers <maintainers@ilbm-filter.example>" CACHE STRING
  "Maintainer of the release packages, as NAME <ADDRESS>")

set(CPACK_PACKAGE_NAME ilbm-filter)
set(CPACK_PACKAGE_VENDOR "the ilbm-filter developers")
set(CPACK_PACKAGE_CONTACT "${ILBM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IFF ILBM image filter module, its stand-in imaging kernel and ilbmtool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  if(NOT DEFINED ILBM_CALLING_CONVENTION)
    set(ILBM_CALLING_CONVENTION stdcall)
  endif()
  # Everything side by side at the top of the archive, where the host's
  # loader looks for the kernel DLL beside the filter.
  install(TARGETS ilbmfilter imgkernel RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/core/ilbmfilter.def ${ILBM_DOCUMENTS} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "ilbmfilter-${PROJECT_VERSION}-win32-${ILBM_CALLING_CONVENTION}")
else()
  include(GNUInstallDirs)
  # The libraries are private to the package, in /usr/lib/ilbm-filter: the
  # filter is a plugin that hosts load by path, and the stand-in kernel is
  # no library for others to link, so neither takes a place (and a version
  # promise) in the system's library path. ilbmtool finds them from its own
  # folder, wherever the tree is unpacked, and the filter finds the kernel
  # beside itself.
  set(ILBM_PRIVATE_LIBDIR lib/ilbm-filter)
  file(RELATIVE_PATH ILBM_BIN_TO_LIB ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${ILBM_PRIVATE_LIBDIR})
  set_target_properties(ilbmfilter PROPERTIES INSTALL_RPATH "$ORIGIN")
  # Every symbol bound at load, so that the relocations can be read-only
  # from the start, as Debian builds its own.
  target_link_options(ilbmfilter PRIVATE -Wl,-z,now)
  target_link_options(imgkernel PRIVATE -Wl,-z,now)
  install(TARGETS ilbmfilter imgkernel LIBRARY DESTINATION ${ILBM_PRIVATE_LIBDIR})
  if(TARGET ilbmtool)
    set_target_properties(ilbmtool PROPERTIES INSTALL_RPATH "$ORIGIN/${ILBM_BIN_TO_LIB}")
    target_link_options(ilbmtool PRIVATE -Wl,-z,now)
    install(TARGETS ilbmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
  # The licence goes into the Debian copyright file.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${ILBM_DEBIAN_DOCUMENTS}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The pages the README points to, beside it.
  file(GLOB ILBM_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${ILBM_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ILBM_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The filter module (libilbmfilter.so), the stand-in imaging kernel it runs\non (libimgkernel.so), and ilbmtool, a command-line host that shows,\nconverts and edits ILBM images and multi-page files.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack gives every package with a library anywhere under /usr/lib
  # maintainer scripts that run ldconfig; a private folder is not in the
  # loader's cache, so the package goes without them.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_without_scripts.cmake)
endif()

include(CPack)

# ilbmtool --version prints the project's version.
if(TARGET ilbmtool)
  target_compile_definitions(ilbmtool PRIVATE ILBM_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET tool_tests)
  target_compile_definitions(tool_tests PRIVATE ILBM_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
