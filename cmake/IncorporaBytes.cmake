# lumora_bytes_c(<file> <var>): sets <var> to the bytes of <file> written as the
# body of a C++ array initializer ("0x3c,0x21,..."), sixteen bytes a line, and
# <var>_DIMENSIONE to the number of bytes. Used by the build-time scripts that embed
# files into the program.
function(lumora_bytes_c file var)
  file(READ "${file}" esadecimale HEX)
  string(LENGTH "${esadecimale}" cifre)
  math(EXPR dimensione "${cifre} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," corpo "${esadecimale}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 riga)
  string(REGEX REPLACE "(${riga})" "\\1\n    " corpo "${corpo}")
  set(${var} "    ${corpo}" PARENT_SCOPE)
  set(${var}_DIMENSIONE "${dimensione}" PARENT_SCOPE)
endfunction()
