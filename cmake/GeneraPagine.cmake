# Build-time script: compresses the embedded pages with Brotli and writes the C++
# source of the page table. With -DBROTLI= (empty; the Windows build, which has no
# Brotli decoder) the pages are embedded uncompressed.
#   cmake -DCARTELLA=<pages folder> -DPAGINE=<names separated by |> -DLAVORO=<work folder>
#         -DUSCITA=<cpp> -DBROTLI=<brotli program> -DURL_SITO=<origin> -P GeneraPagine.cmake
# Each page is read, the marker __LUMORA_URL_SITO__ is replaced by the site's origin,
# the result is written to <work folder>/<name> and compressed to <name>.br; the
# source defines pagine_incorporate() with one entry per page, keyed "/<name>".
include("${CMAKE_CURRENT_LIST_DIR}/IncorporaBytes.cmake")

foreach(parametro CARTELLA PAGINE LAVORO USCITA BROTLI URL_SITO)
  if(NOT DEFINED ${parametro})
    message(FATAL_ERROR "GeneraPagine.cmake: ${parametro} is missing")
  endif()
endforeach()

string(REPLACE "|" ";" nomi "${PAGINE}")
list(SORT nomi)
file(MAKE_DIRECTORY "${LAVORO}")

set(array "")
set(voci "")
set(indice 0)
foreach(nome IN LISTS nomi)
  if(nome STREQUAL "")
    continue()
  endif()
  file(READ "${CARTELLA}/${nome}" testo)
  string(REPLACE "__LUMORA_URL_SITO__" "${URL_SITO}" testo "${testo}")
  file(WRITE "${LAVORO}/${nome}" "${testo}")
  if(BROTLI STREQUAL "")
    # No compressor (the Windows build): the page goes in as it is.
    lumora_bytes_c("${LAVORO}/${nome}" corpo)
  else()
    execute_process(
      COMMAND "${BROTLI}" --quality=11 --force "--output=${LAVORO}/${nome}.br" "${LAVORO}/${nome}"
      RESULT_VARIABLE esito)
    if(NOT esito EQUAL 0)
      message(FATAL_ERROR "GeneraPagine.cmake: brotli failed on ${nome} (${esito})")
    endif()
    lumora_bytes_c("${LAVORO}/${nome}.br" corpo)
  endif()
  string(APPEND array "constexpr unsigned char pagina_${indice}[] = {\n${corpo}\n};\n\n")
  string(APPEND voci "    PaginaIncorporata{\"/${nome}\", pagina_${indice}, ${corpo_DIMENSIONE}},\n")
  math(EXPR indice "${indice} + 1")
endforeach()

if(indice EQUAL 0)
  set(corpo_funzione "    return {};")
else()
  set(corpo_funzione "    static constexpr PaginaIncorporata pagine[] = {\n${voci}    };\n    return pagine;")
endif()

file(WRITE "${USCITA}" "// Generated at build time from the pages in avvio/: do not edit.
#include \"configurazione/pagine_incorporate.hpp\"

namespace lumora::configurazione {

namespace {

${array}}  // namespace

std::span<const PaginaIncorporata> pagine_incorporate() {
${corpo_funzione}
}

}  // namespace lumora::configurazione
")
