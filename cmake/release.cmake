# What a release installs and packs. Linux: ilbmtool, libilbmfilter.so and
# the stand-in kernel libimgkernel.so, packed as a .deb. The Windows preset:
# ilbmfilter.dll, its module definition, the stand-in kernel DLL and the
# documents, packed as a .zip named with the version and the calling
# convention. `cmake --build --preset NAME --target package` makes either
# into the build folder.

set(ILBM_DOCUMENTS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

set(CPACK_PACKAGE_NAME ilbm-filter)
set(CPACK_PACKAGE_VENDOR "the ilbm-filter developers")
set(CPACK_PACKAGE_CONTACT "the ilbm-filter developers")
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
  # The installed ilbmtool finds both libraries beside it, wherever the
  # tree is unpacked, and the filter finds the kernel in its own folder.
  file(RELATIVE_PATH ILBM_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(ilbmfilter PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ilbmfilter imgkernel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET ilbmtool)
    set_target_properties(ilbmtool PROPERTIES INSTALL_RPATH "$ORIGIN/${ILBM_BIN_TO_LIB}")
    install(TARGETS ilbmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(FILES ${ILBM_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the ilbm-filter developers")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The filter module (libilbmfilter.so), the stand-in imaging kernel it runs\non (libimgkernel.so), and ilbmtool, a command-line host that shows,\nconverts and edits ILBM images and multi-page files.")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# ilbmtool --version prints the project's version.
if(TARGET ilbmtool)
  target_compile_definitions(ilbmtool PRIVATE ILBM_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET tool_tests)
  target_compile_definitions(tool_tests PRIVATE ILBM_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
