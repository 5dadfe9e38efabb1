# Helpers shared by the project's CMakeLists.

# lumora_test_da_cartella(<dir> LINK <targets...> [LABELS <labels...>] [ENV <vars...>] [BLOCCO <name>])
# One GoogleTest executable per test_*.cpp file in <dir>; each test case is a CTest test.
# The Windows build makes one program per area instead (see below).
function(lumora_test_da_cartella cartella)
  cmake_parse_arguments(ARG "" "BLOCCO" "LINK;LABELS;ENV" ${ARGN})
  file(GLOB sorgenti CONFIGURE_DEPENDS "${cartella}/test_*.cpp")
  get_filename_component(area "${cartella}" NAME)
  if(WIN32 AND NOT area MATCHES "^win32")
    # Under Wine every process start costs most of a second and every static link
    # many: the client's areas become one program each, one CTest test each.
    set(da_unire "")
    foreach(sorgente IN LISTS sorgenti)
      get_filename_component(nome "${sorgente}" NAME_WE)
      if(NOT "${area}/${nome}.cpp" IN_LIST LUMORA_TEST_SOLO_POSIX)
        list(APPEND da_unire "${sorgente}")
      endif()
    endforeach()
    if(da_unire)
      _lumora_programma_di_test("${area}_test" "${da_unire}")
      # The client's programs carry the application icon, as the client does.
      target_sources("${area}_test" PRIVATE "${LUMORA_RISORSE_WINDOWS}")
    endif()
    return()
  endif()
  foreach(sorgente IN LISTS sorgenti)
    get_filename_component(nome "${sorgente}" NAME_WE)
    # Test files written against POSIX calls (listed as <area>/<file> in
    # LUMORA_TEST_SOLO_POSIX) have no place in the Windows build.
    if(WIN32 AND "${area}/${nome}.cpp" IN_LIST LUMORA_TEST_SOLO_POSIX)
      continue()
    endif()
    set(seriale OFF)
    if("${area}/${nome}.cpp" IN_LIST LUMORA_TEST_SERIALI)
      set(seriale ON)
    endif()
    _lumora_programma_di_test("${area}_${nome}" "${sorgente}")
  endforeach()
endfunction()

# One GoogleTest program from `sorgenti`, with the caller's LINK, LABELS, ENV and BLOCCO.
macro(_lumora_programma_di_test bersaglio sorgenti)
  add_executable(${bersaglio} ${sorgenti})
  target_link_libraries(${bersaglio} PRIVATE ${ARG_LINK} PkgConfig::GTEST Threads::Threads)
  target_include_directories(${bersaglio} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${bersaglio} PRIVATE
    LUMORA_DIR_SORGENTI="${PROJECT_SOURCE_DIR}"
    LUMORA_DIR_BUILD="${PROJECT_BINARY_DIR}")
  if(WIN32)
    # One CTest test per program (CMake runs it through the Wine emulator).
    add_test(NAME ${bersaglio} COMMAND ${bersaglio})
    set_tests_properties(${bersaglio} PROPERTIES LABELS "${ARG_LABELS}")
    if(ARG_ENV)
      set_tests_properties(${bersaglio} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
    if(ARG_BLOCCO)
      set_tests_properties(${bersaglio} PROPERTIES RESOURCE_LOCK "${ARG_BLOCCO}")
    endif()
  else()
    set(proprieta LABELS "${ARG_LABELS}")
    if(ARG_ENV)
      # An empty value would vanish from the list and shift the properties after it.
      list(APPEND proprieta ENVIRONMENT "${ARG_ENV}")
    endif()
    if(ARG_BLOCCO)
      # Tests that hold one fixed resource (a port) never run at the same time.
      list(APPEND proprieta RESOURCE_LOCK "${ARG_BLOCCO}")
    endif()
    if(seriale)
      # Listed in LUMORA_TEST_SERIALI: runs with no other test beside it.
      list(APPEND proprieta RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${bersaglio}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${proprieta})
  endif()
endmacro()
