# Dependencies of the Windows build (mingw-w64, cmake/mingw-w64.cmake). GTK, WebKit,
# GIO, libcurl, libnotify and keybinder have no place here; the targets that the rest
# of the build links by name are made from what the mingw sysroot and the build
# machine hold.
if(LUMORA_GTK)
  message(FATAL_ERROR "The Windows build has no GTK backend: configure it with -DLUMORA_GTK=OFF")
endif()

# The application's resources (its icon), for every program of the client.
enable_language(RC)
set(LUMORA_RISORSE_WINDOWS "${CMAKE_BINARY_DIR}/risorse/lumora.rc")
configure_file("${PROJECT_SOURCE_DIR}/src/sistema/win32/lumora.rc.in" "${LUMORA_RISORSE_WINDOWS}" @ONLY)

# nlohmann-json is header-only: its headers are taken from the build machine through a
# folder holding only them, so that no other header of the build machine is seen.
find_path(LUMORA_NLOHMANN_RADICE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(lumora_solo_json "${CMAKE_BINARY_DIR}/dipendenze/include")
file(MAKE_DIRECTORY "${lumora_solo_json}")
file(CREATE_LINK "${LUMORA_NLOHMANN_RADICE}/nlohmann" "${lumora_solo_json}/nlohmann" SYMBOLIC)
add_library(PkgConfig::NLOHMANN_JSON INTERFACE IMPORTED)
set_target_properties(PkgConfig::NLOHMANN_JSON PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${lumora_solo_json}")

# libgcrypt and libgpg-error, linked statically from the mingw sysroot.
find_path(LUMORA_GCRYPT_INCLUDE gcrypt.h REQUIRED)
find_library(LUMORA_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
find_library(LUMORA_GPG_ERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
add_library(PkgConfig::GCRYPT INTERFACE IMPORTED)
set_target_properties(PkgConfig::GCRYPT PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LUMORA_GCRYPT_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "${LUMORA_GCRYPT_LIB};${LUMORA_GPG_ERROR_LIB};ws2_32")

if(LUMORA_TEST)
  # GoogleTest is packaged as sources (libgtest-dev): built here with the cross compiler.
  set(LUMORA_GTEST_SORGENTI "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  if(NOT EXISTS "${LUMORA_GTEST_SORGENTI}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found at ${LUMORA_GTEST_SORGENTI} (package libgtest-dev)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory("${LUMORA_GTEST_SORGENTI}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  add_library(PkgConfig::GTEST INTERFACE IMPORTED)
  set_target_properties(PkgConfig::GTEST PROPERTIES INTERFACE_LINK_LIBRARIES "gtest_main;gmock")
  include(GoogleTest)
endif()
