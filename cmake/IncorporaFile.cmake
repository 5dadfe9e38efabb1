# Build-time script: writes a C++ source that holds the bytes of one file.
#   cmake -DINGRESSO=<file> -DUSCITA=<cpp> -DSPAZIO=<namespace> -DSIMBOLO=<name> -P IncorporaFile.cmake
# The source defines `const unsigned char <name>[]` and `const std::size_t <name>_DIMENSIONE`
# in <namespace>, both with external linkage.
include("${CMAKE_CURRENT_LIST_DIR}/IncorporaBytes.cmake")

foreach(parametro INGRESSO USCITA SPAZIO SIMBOLO)
  if(NOT DEFINED ${parametro})
    message(FATAL_ERROR "IncorporaFile.cmake: ${parametro} is missing")
  endif()
endforeach()

lumora_bytes_c("${INGRESSO}" corpo)
if(corpo_DIMENSIONE EQUAL 0)
  message(FATAL_ERROR "IncorporaFile.cmake: ${INGRESSO} is empty")
endif()
get_filename_component(nome "${INGRESSO}" NAME)
file(WRITE "${USCITA}" "// Generated at build time from ${nome}: do not edit.
#include <cstddef>

namespace ${SPAZIO} {

extern const unsigned char ${SIMBOLO}[];
extern const std::size_t ${SIMBOLO}_DIMENSIONE;

const unsigned char ${SIMBOLO}[] = {
${corpo}
};
const std::size_t ${SIMBOLO}_DIMENSIONE = ${corpo_DIMENSIONE};

}  // namespace ${SPAZIO}
")
