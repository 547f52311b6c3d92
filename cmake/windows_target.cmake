# The 32-bit Windows target (preset `windows`, toolchain mingw-w64-i686.cmake):
# ilbmfilter.dll, the stand-in kernel as a DLL, and a test host that runs
# under wine against what the native build of the same sources does.

set(ILBM_KERNEL_DLL_NAME "imgkernel.dll" CACHE STRING
  "File name of the host's imaging-kernel DLL, which the filter imports its services from by ordinal")
# The calling convention of the entry points, the host callbacks and the
# kernel services must be the host's; the host's documentation or headers
# say which. DllMain keeps the system's __stdcall either way.
set(ILBM_CALLING_CONVENTION "stdcall" CACHE STRING
  "Calling convention of the entry points, host callbacks and kernel services: stdcall or cdecl")
set_property(CACHE ILBM_CALLING_CONVENTION PROPERTY STRINGS stdcall cdecl)
if(NOT ILBM_CALLING_CONVENTION MATCHES "^(stdcall|cdecl)$")
  message(FATAL_ERROR "ILBM_CALLING_CONVENTION is '${ILBM_CALLING_CONVENTION}'; it must be stdcall or cdecl")
endif()
if(ILBM_CALLING_CONVENTION STREQUAL "cdecl")
  set(ILBM_CONVENTION_DEFINITIONS ILBM_HOST_CDECL)
else()
  set(ILBM_CONVENTION_DEFINITIONS "")
endif()
target_compile_definitions(ilbmfilter_objects PUBLIC ${ILBM_CONVENTION_DEFINITIONS})

if(NOT CMAKE_DLLTOOL OR NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "the Windows build needs dlltool and objdump of the toolchain (cmake/mingw-w64-i686.cmake)")
endif()

# DLLs and the test host side by side, where the loader looks first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Writes `text` to `path` only when it differs, so that what depends on the
# file is not rebuilt at every configure.
function(ilbm_write_if_changed path text)
  set(before "")
  if(EXISTS ${path})
    file(READ ${path} before)
  endif()
  if(NOT text STREQUAL before)
    file(WRITE ${path} "${text}")
  endif()
endfunction()

# The module definitions name the services and controls by their __stdcall
# symbols (krnAlloc@4). A __cdecl build has plain symbols, so the argument
# byte counts come off the names; ordinals (" @174") stay.
function(ilbm_convention_def text out)
  if(ILBM_CALLING_CONVENTION STREQUAL "cdecl")
    string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" text "${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${PROJECT_SOURCE_DIR}/kernel/imgkernel.def ILBM_SERVICES_DEF)
ilbm_convention_def("${ILBM_SERVICES_DEF}" ILBM_SERVICES_DEF)
set(ILBM_KERNEL_IMPORTS_DEF ${CMAKE_BINARY_DIR}/imgkernel_imports.def)
ilbm_write_if_changed(${ILBM_KERNEL_IMPORTS_DEF} "${ILBM_SERVICES_DEF}")

# The import library of the kernel services, from our own module definition:
# it names the host's kernel DLL and binds by ordinal only.
set(ILBM_KERNEL_IMPORT_LIB ${CMAKE_BINARY_DIR}/libkernel_services.a)
add_custom_command(OUTPUT ${ILBM_KERNEL_IMPORT_LIB}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${ILBM_KERNEL_IMPORTS_DEF}
          --dllname ${ILBM_KERNEL_DLL_NAME} --output-lib ${ILBM_KERNEL_IMPORT_LIB} --kill-at
  DEPENDS ${ILBM_KERNEL_IMPORTS_DEF}
  COMMENT "Import library of the kernel services (${ILBM_KERNEL_DLL_NAME}, ${ILBM_CALLING_CONVENTION})"
  VERBATIM)
add_custom_target(kernel_services_import DEPENDS ${ILBM_KERNEL_IMPORT_LIB})

# The filter. Exports by the module definition only, C and C++ runtimes
# linked in, so it needs nothing beyond the system and the kernel DLL. The
# definition names the entry points plainly; in a __stdcall build the linker
# maps each to its decorated symbol (fltInfo to fltInfo@4), which is what the
# fixup allows, and DllMain to DllMain@12 in either build.
add_library(ilbmfilter SHARED $<TARGET_OBJECTS:ilbmfilter_objects> ${PROJECT_SOURCE_DIR}/core/ilbmfilter.def)
set_target_properties(ilbmfilter PROPERTIES PREFIX "")
target_link_libraries(ilbmfilter PRIVATE ${ILBM_KERNEL_IMPORT_LIB})
add_dependencies(ilbmfilter kernel_services_import)
# No C or C++ runtime start-up: DllMain is the DLL's entry point itself, so
# loading the DLL registers nothing with another module, adds no TLS
# callbacks and allocates nothing, and unloading it leaves nothing behind.
# It imports the system's thread calls (used only for threads a host lends
# without starting them), and memcpy, memmove, memset and strncpy from the
# system's C library, which need no start-up of their own; libgcc gives the
# 64-bit arithmetic helpers.
target_link_options(ilbmfilter PRIVATE -nostdlib -Wl,--enable-stdcall-fixup -Wl,-e,_DllMain@12)
target_link_libraries(ilbmfilter PRIVATE kernel32 msvcrt gcc)

# The stand-in kernel as a DLL of the host kernel's name: the services at
# their ordinals without names, and its test-control functions by name.
file(STRINGS ${PROJECT_SOURCE_DIR}/kernel/kernel_control.def ILBM_CONTROL_EXPORTS REGEX "^[ \t]+kctl")
list(JOIN ILBM_CONTROL_EXPORTS "\n" ILBM_CONTROL_EXPORTS)
ilbm_convention_def("${ILBM_CONTROL_EXPORTS}" ILBM_CONTROL_EXPORTS)
set(ILBM_KERNEL_EXPORTS_DEF ${CMAKE_BINARY_DIR}/imgkernel_exports.def)
ilbm_write_if_changed(${ILBM_KERNEL_EXPORTS_DEF} "${ILBM_SERVICES_DEF}${ILBM_CONTROL_EXPORTS}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/kernel/imgkernel.def ${PROJECT_SOURCE_DIR}/kernel/kernel_control.def)

get_filename_component(ILBM_KERNEL_STEM ${ILBM_KERNEL_DLL_NAME} NAME_WLE)
get_filename_component(ILBM_KERNEL_SUFFIX ${ILBM_KERNEL_DLL_NAME} LAST_EXT)
add_library(imgkernel SHARED ${ILBM_KERNEL_SOURCES} kernel/kernel_files_win32.cpp kernel/kernel_lock_win32.cpp
  ${ILBM_KERNEL_EXPORTS_DEF})
target_include_directories(imgkernel PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(imgkernel PRIVATE IMGKERNEL_BUILD ${ILBM_CONVENTION_DEFINITIONS})
set_target_properties(imgkernel PROPERTIES PREFIX "" OUTPUT_NAME ${ILBM_KERNEL_STEM} SUFFIX "${ILBM_KERNEL_SUFFIX}")
target_link_options(imgkernel PRIVATE -static)
target_link_libraries(imgkernel PRIVATE synchronization)

if(NOT ILBM_BUILD_TESTS)
  return()
endif()

# The test host: a plain Windows program that knows the DLLs only by their
# exports and the records only by their byte offsets.
add_executable(wine_host tests/wine/wine_host.cpp)
target_include_directories(wine_host PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(wine_host PRIVATE ILBM_KERNEL_DLL_NAME="${ILBM_KERNEL_DLL_NAME}"
  ${ILBM_CONVENTION_DEFINITIONS})
# Frame pointers: the callbacks compare their frames from call to call.
target_compile_options(wine_host PRIVATE -fno-omit-frame-pointer)
target_link_options(wine_host PRIVATE -static)
add_dependencies(wine_host ilbmfilter imgkernel)

# A host that loads and unloads the filter a thousand times, from the host
# records alone.
add_executable(wine_guest tests/wine/wine_guest.cpp)
target_include_directories(wine_guest PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(wine_guest PRIVATE ILBM_KERNEL_DLL_NAME="${ILBM_KERNEL_DLL_NAME}"
  ${ILBM_CONVENTION_DEFINITIONS})
target_link_options(wine_guest PRIVATE -static)
add_dependencies(wine_guest ilbmfilter imgkernel)

# The kernel DLL's locks and counts under threads.
add_executable(wine_kernel_threads tests/wine/kernel_threads.cpp)
target_compile_definitions(wine_kernel_threads PRIVATE ILBM_KERNEL_DLL_NAME="${ILBM_KERNEL_DLL_NAME}"
  ${ILBM_CONVENTION_DEFINITIONS})
target_link_options(wine_kernel_threads PRIVATE -static)
add_dependencies(wine_kernel_threads imgkernel)

# The native reference, built from the same sources by the build machine's
# own compiler in a nested build.
include(ExternalProject)
set(ILBM_NATIVE_DIR ${CMAKE_BINARY_DIR}/native)
ExternalProject_Add(native_reference
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ILBM_NATIVE_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DILBM_WERROR=${ILBM_WERROR} -DILBM_BUILD_TESTS=OFF -DILBM_BUILD_TOOL=OFF
             -DILBM_BUILD_WINE_REFERENCE=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${ILBM_NATIVE_DIR} --target wine_reference
  BUILD_BYPRODUCTS ${ILBM_NATIVE_DIR}/tests/wine/wine_reference
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

find_program(ILBM_WINE wine REQUIRED)
set(ILBM_WINE_REFERENCE_DIR ${CMAKE_BINARY_DIR}/wine-reference)

enable_testing()
add_test(NAME dll_tables
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/check_dll_tables.sh ${CMAKE_OBJDUMP}
          $<TARGET_FILE:ilbmfilter> $<TARGET_FILE:imgkernel> ${ILBM_KERNEL_DLL_NAME})
add_test(NAME dll_sse2_confined
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/check_sse2_confined.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:ilbmfilter>)
add_test(NAME wine_reference
  COMMAND ${ILBM_NATIVE_DIR}/tests/wine/wine_reference ${ILBM_WINE_REFERENCE_DIR})
set_tests_properties(wine_reference PROPERTIES FIXTURES_SETUP wine_reference)
add_test(NAME wine_dll
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/run_under_wine.sh ${ILBM_WINE}
          $<TARGET_FILE:wine_host> ${ILBM_WINE_REFERENCE_DIR})
set_tests_properties(wine_dll PROPERTIES FIXTURES_REQUIRED wine_reference TIMEOUT 600)
# The same cases through a kernel whose krnWrite answers random words.
add_test(NAME wine_dll_odd_write_answers
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/run_under_wine.sh ${ILBM_WINE}
          $<TARGET_FILE:wine_host> ${ILBM_WINE_REFERENCE_DIR} --odd-write-answers)
set_tests_properties(wine_dll_odd_write_answers PROPERTIES FIXTURES_REQUIRED wine_reference TIMEOUT 600)
# The same cases again from 8 threads at once, each on files of its own,
# through the kernel's read buffer and through plain reads.
add_test(NAME wine_dll_threads
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/run_under_wine.sh ${ILBM_WINE}
          $<TARGET_FILE:wine_host> ${ILBM_WINE_REFERENCE_DIR} --threads)
set_tests_properties(wine_dll_threads PROPERTIES FIXTURES_REQUIRED wine_reference TIMEOUT 600)
add_test(NAME wine_guest
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/run_under_wine.sh ${ILBM_WINE}
          $<TARGET_FILE:wine_guest> ${ILBM_WINE_REFERENCE_DIR} --guest)
set_tests_properties(wine_guest PROPERTIES FIXTURES_REQUIRED wine_reference TIMEOUT 300)
add_test(NAME wine_kernel_threads
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/wine/run_under_wine.sh ${ILBM_WINE}
          $<TARGET_FILE:wine_kernel_threads> ${ILBM_WINE_REFERENCE_DIR})
set_tests_properties(wine_kernel_threads PROPERTIES FIXTURES_REQUIRED wine_reference TIMEOUT 300)
