# The client's folders: one static library each, linking what it uses.

# lumora_cartella_client(<folder> [PUBLIC <targets...>] [PRIVATE <targets...>])
# Builds every src/<folder>/*.cpp into the library lumora_<folder>. PUBLIC names the
# libraries whose headers this folder's headers include, PRIVATE those only its
# sources use. The product's constants (configurazione/impostazioni.hpp) are not
# linked here: the executable links the configuration it is built for.
function(lumora_cartella_client cartella)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sorgenti CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${cartella}/*.cpp")
  add_library(lumora_${cartella} STATIC ${sorgenti})
  target_include_directories(lumora_${cartella} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(lumora_${cartella} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# The project's libraries that `bersaglio` links directly (names of targets only).
function(_lumora_collegati bersaglio uscita)
  set(collegati "")
  foreach(proprieta LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(voci ${bersaglio} ${proprieta})
    if(NOT voci)
      continue()
    endif()
    foreach(voce IN LISTS voci)
      # A static library's private links appear as $<LINK_ONLY:name> in its interface.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" voce "${voce}")
      if(voce MATCHES "^lumora_" AND TARGET ${voce})
        list(APPEND collegati ${voce})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES collegati)
  set(${uscita} ${collegati} PARENT_SCOPE)
endfunction()

# Depth-first walk; `percorso` is the chain of libraries from the start to `bersaglio`.
function(_lumora_visita bersaglio percorso)
  if(bersaglio IN_LIST percorso)
    list(APPEND percorso ${bersaglio})
    list(JOIN percorso " -> " catena)
    message(FATAL_ERROR "Libraries that depend on each other in a cycle: ${catena}")
  endif()
  get_property(finiti GLOBAL PROPERTY _LUMORA_VISITATI)
  if(bersaglio IN_LIST finiti)
    return()
  endif()
  list(APPEND percorso ${bersaglio})
  _lumora_collegati(${bersaglio} collegati)
  foreach(collegato IN LISTS collegati)
    _lumora_visita(${collegato} "${percorso}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY _LUMORA_VISITATI ${bersaglio})
endfunction()

# lumora_controlla_cicli(<targets...>): stops the configuration when the project's
# libraries reachable from the given ones link each other in a cycle. CMake would
# link such static libraries by repeating them on the command line; here a cycle is
# refused, so that the folders keep depending one way.
function(lumora_controlla_cicli)
  set_property(GLOBAL PROPERTY _LUMORA_VISITATI "")
  foreach(bersaglio IN LISTS ARGN)
    _lumora_visita(${bersaglio} "")
  endforeach()
endfunction()

# The product's constants (configurazione/impostazioni.hpp) are defined by one
# configuration library per executable (lumora_configurazione for the product, others
# for tests and benchmarks). The folders that use them link this stand-in, which
# resolves, for each executable, to the configuration that executable links (its
# property LUMORA_CONFIGURAZIONE, set by lumora_assegna_configurazioni), so that the
# configuration follows the folders on the link line.
add_library(lumora_configurazione_scelta INTERFACE)
target_link_libraries(lumora_configurazione_scelta INTERFACE "$<TARGET_PROPERTY:LUMORA_CONFIGURAZIONE>")

function(_lumora_bersagli_in cartella uscita)
  get_property(bersagli DIRECTORY "${cartella}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(sottocartelle DIRECTORY "${cartella}" PROPERTY SUBDIRECTORIES)
  foreach(sottocartella IN LISTS sottocartelle)
    _lumora_bersagli_in("${sottocartella}" altri)
    list(APPEND bersagli ${altri})
  endforeach()
  set(${uscita} ${bersagli} PARENT_SCOPE)
endfunction()

# Gives every executable that links a configuration library (lumora_configurazione*)
# that library as its LUMORA_CONFIGURAZIONE. Called once, after every target exists.
function(lumora_assegna_configurazioni)
  _lumora_bersagli_in("${PROJECT_SOURCE_DIR}" bersagli)
  foreach(bersaglio IN LISTS bersagli)
    get_target_property(tipo ${bersaglio} TYPE)
    if(NOT tipo STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(collegati ${bersaglio} LINK_LIBRARIES)
    if(NOT collegati)
      continue()
    endif()
    foreach(collegato IN LISTS collegati)
      if(collegato MATCHES "^lumora_configurazione" AND TARGET ${collegato})
        set_property(TARGET ${bersaglio} PROPERTY LUMORA_CONFIGURAZIONE ${collegato})
        break()
      endif()
    endforeach()
  endforeach()
endfunction()
