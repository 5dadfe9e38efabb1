# Helpers shared by the project's CMakeLists.

# lumora_test_da_cartella(<dir> LINK <targets...> [LABELS <labels...>] [ENV <vars...>]
#                         [BLOCCO <names...>] [A_PARTE <files...>])
# BLOCCO names the resource locks its tests hold; several only on Windows, where the
# program is one CTest test (the Linux tests take one).
# The test_*.cpp files of <dir> make one GoogleTest program, <area>_test, where <area>
# is the folder's name; each of its test cases is a CTest test of its own (on Windows,
# where every start under Wine costs most of a second, the program is one CTest test).
# A file gets a program of its own, <area>_<file>, when it is listed in A_PARTE (it
# registers a test-wide environment that differs from the area's, e.g. a desktop with
# a window manager) or in LUMORA_TEST_SERIALI (its cases run with no other test beside
# them). LUMORA_PROGRAMMI_TEST is set in the caller's scope to every program made, for
# the area's own links, definitions and dependencies.
#
# A new test file in an area is picked up by the folder's glob: nothing to add. A file
# that needs a program of its own is one more name after A_PARTE.
function(lumora_test_da_cartella cartella)
  cmake_parse_arguments(ARG "" "" "LINK;LABELS;ENV;A_PARTE;BLOCCO" ${ARGN})
  file(GLOB sorgenti CONFIGURE_DEPENDS "${cartella}/test_*.cpp")
  get_filename_component(area "${cartella}" NAME)
  set(comuni "")
  set(programmi "")
  set(seriale OFF)
  foreach(sorgente IN LISTS sorgenti)
    get_filename_component(nome "${sorgente}" NAME_WE)
    # Test files written against POSIX calls (listed as <area>/<file> in
    # LUMORA_TEST_SOLO_POSIX) have no place in the Windows build.
    if(WIN32 AND "${area}/${nome}.cpp" IN_LIST LUMORA_TEST_SOLO_POSIX)
      continue()
    endif()
    if("${area}/${nome}.cpp" IN_LIST LUMORA_TEST_SERIALI)
      set(seriale ON)
      _lumora_programma_di_test("${area}_${nome}" "${sorgente}")
      set(seriale OFF)
      list(APPEND programmi "${area}_${nome}")
    elseif("${nome}.cpp" IN_LIST ARG_A_PARTE)
      _lumora_programma_di_test("${area}_${nome}" "${sorgente}")
      list(APPEND programmi "${area}_${nome}")
    else()
      list(APPEND comuni "${sorgente}")
    endif()
  endforeach()
  if(comuni)
    _lumora_programma_di_test("${area}_test" "${comuni}")
    list(APPEND programmi "${area}_test")
  endif()
  if(WIN32 AND NOT area MATCHES "^win32")
    # The client's programs carry the application icon, as the client does.
    foreach(programma IN LISTS programmi)
      target_sources("${programma}" PRIVATE "${LUMORA_RISORSE_WINDOWS}")
    endforeach()
  endif()
  set(LUMORA_PROGRAMMI_TEST "${programmi}" PARENT_SCOPE)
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
