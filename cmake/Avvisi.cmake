# Warnings of the project's own targets: every library and program defined in this
# tree (imported targets, such as the pkg-config packages, are left alone) compiles
# with -Wall -Wextra -Wshadow, and with -Werror when LUMORA_AVVISI_ERRORI is ON.
option(LUMORA_AVVISI_ERRORI "Turn warnings of the project's own targets into errors" ON)

function(_lumora_bersagli_in cartella risultato)
  get_property(bersagli DIRECTORY "${cartella}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(sottocartelle DIRECTORY "${cartella}" PROPERTY SUBDIRECTORIES)
  foreach(sotto IN LISTS sottocartelle)
    _lumora_bersagli_in("${sotto}" altri)
    list(APPEND bersagli ${altri})
  endforeach()
  set(${risultato} ${bersagli} PARENT_SCOPE)
endfunction()

# Called once, at the end of the top-level CMakeLists.txt.
function(lumora_avvisi_dei_bersagli)
  set(avvisi -Wall -Wextra -Wshadow)
  if(LUMORA_AVVISI_ERRORI)
    list(APPEND avvisi -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # With optimisation gcc 12 reports these from inside the standard library's own
      # headers (std::optional, std::string's copies) where nothing is wrong: they
      # stay warnings.
      list(APPEND avvisi -Wno-error=maybe-uninitialized -Wno-error=restrict)
    endif()
  endif()
  _lumora_bersagli_in("${PROJECT_SOURCE_DIR}" bersagli)
  foreach(bersaglio IN LISTS bersagli)
    get_target_property(tipo ${bersaglio} TYPE)
    if(tipo MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${bersaglio} PRIVATE ${avvisi})
    endif()
  endforeach()
endfunction()
