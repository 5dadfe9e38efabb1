# Every dependency is a Debian 12 -dev package found through pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/DipendenzeWindows.cmake")
  return()
endif()

pkg_check_modules(NLOHMANN_JSON REQUIRED IMPORTED_TARGET nlohmann_json)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
if(LUMORA_GTK)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(WEBKIT_ESTENSIONE REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
endif()

find_program(BROTLI_CLI brotli REQUIRED)

if(LUMORA_TEST)
  pkg_check_modules(GTEST REQUIRED IMPORTED_TARGET gtest_main gmock)
  include(GoogleTest)
endif()
