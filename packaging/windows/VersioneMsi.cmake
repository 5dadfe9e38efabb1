# The version of the configuration (configurazione/impostazioni.hpp) as the MSI's
# (three numbers, at most 255.255.65535), and where the package is built:
# LUMORA_VERSIONE_MSI and LUMORA_MSI.
file(STRINGS "${PROJECT_SOURCE_DIR}/configurazione/impostazioni.hpp" _lumora_riga_versione
     REGEX "constexpr std::string_view VERSIONE = \"[^\"]+\"")
string(REGEX MATCH "\"([0-9]+)\\.([0-9]+)\\.([0-9]+)\"" _lumora_versione "${_lumora_riga_versione}")
if(NOT _lumora_versione OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "The configuration's version is not one an MSI can carry: ${_lumora_riga_versione}")
endif()
set(LUMORA_VERSIONE_MSI "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
set(LUMORA_MSI "${PROJECT_BINARY_DIR}/packaging/windows/lumora-${LUMORA_VERSIONE_MSI}.msi")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/configurazione/impostazioni.hpp")
