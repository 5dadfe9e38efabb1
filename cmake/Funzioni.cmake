# Helpers shared by the project's CMakeLists.

# lumora_test_da_cartella(<dir> LINK <targets...> [LABELS <labels...>] [ENV <vars...>] [BLOCCO <name>])
# One GoogleTest executable per test_*.cpp file in <dir>; each test case is a CTest test.
function(lumora_test_da_cartella cartella)
  cmake_parse_arguments(ARG "" "BLOCCO" "LINK;LABELS;ENV" ${ARGN})
  file(GLOB sorgenti CONFIGURE_DEPENDS "${cartella}/test_*.cpp")
  foreach(sorgente IN LISTS sorgenti)
    get_filename_component(nome "${sorgente}" NAME_WE)
    get_filename_component(area "${cartella}" NAME)
    # Test files written against POSIX calls (listed as <area>/<file> in
    # LUMORA_TEST_SOLO_POSIX) have no place in the Windows build.
    if(WIN32 AND "${area}/${nome}.cpp" IN_LIST LUMORA_TEST_SOLO_POSIX)
      continue()
    endif()
    set(bersaglio "${area}_${nome}")
    add_executable(${bersaglio} "${sorgente}")
    target_link_libraries(${bersaglio} PRIVATE ${ARG_LINK} PkgConfig::GTEST Threads::Threads)
    target_include_directories(${bersaglio} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${bersaglio} PRIVATE
      LUMORA_DIR_SORGENTI="${PROJECT_SOURCE_DIR}"
      LUMORA_DIR_BUILD="${PROJECT_BINARY_DIR}")
    set(proprieta LABELS "${ARG_LABELS}" ENVIRONMENT "${ARG_ENV}")
    if(ARG_BLOCCO)
      # Tests that hold one fixed resource (a port) never run at the same time.
      list(APPEND proprieta RESOURCE_LOCK "${ARG_BLOCCO}")
    endif()
    if(WIN32)
      # Under Wine every process start costs most of a second: one CTest test per
      # program (CMake runs it through the Wine emulator), not one per case.
      add_test(NAME ${bersaglio} COMMAND ${bersaglio})
      set_tests_properties(${bersaglio} PROPERTIES LABELS "${ARG_LABELS}")
      if(ARG_ENV)
        set_tests_properties(${bersaglio} PROPERTIES ENVIRONMENT "${ARG_ENV}")
      endif()
      if(ARG_BLOCCO)
        set_tests_properties(${bersaglio} PROPERTIES RESOURCE_LOCK "${ARG_BLOCCO}")
      endif()
      # The client's programs carry the application icon, as the client does.
      if(NOT area MATCHES "^win32")
        target_sources(${bersaglio} PRIVATE "${LUMORA_RISORSE_WINDOWS}")
      endif()
    else()
      gtest_discover_tests(${bersaglio}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${proprieta})
    endif()
  endforeach()
endfunction()
