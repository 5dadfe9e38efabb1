# The target "tidy": runs the project's .clang-tidy with clang-tidy-16 over every
# source of the project's own folders, with the compile commands of this build
# (compile_commands.json). Read-only: it reports, it changes nothing; any finding fails
# it (WarningsAsErrors in .clang-tidy). LUMORA_TIDY_LAVORI instances run at once.
cmake_host_system_information(RESULT _lumora_processori QUERY NUMBER_OF_LOGICAL_CORES)
set(LUMORA_TIDY_LAVORI "${_lumora_processori}" CACHE STRING "clang-tidy instances the target tidy runs at once")
find_program(LUMORA_RUN_CLANG_TIDY NAMES run-clang-tidy-16 run-clang-tidy)
find_program(LUMORA_CLANG_TIDY NAMES clang-tidy-16 clang-tidy)
if(LUMORA_RUN_CLANG_TIDY AND LUMORA_CLANG_TIDY)
  add_custom_target(tidy
    COMMAND "${LUMORA_RUN_CLANG_TIDY}" -quiet -clang-tidy-binary "${LUMORA_CLANG_TIDY}"
            -p "${PROJECT_BINARY_DIR}" -j "${LUMORA_TIDY_LAVORI}"
            "^${PROJECT_SOURCE_DIR}/(src|configurazione|tests|bench|fuzz)/.*\\.cpp$"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "clang-tidy over the project's sources"
    USES_TERMINAL
    VERBATIM)
endif()
