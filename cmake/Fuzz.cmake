# The fuzz build (preset "fuzz"): every library is compiled with the fuzzer's coverage
# hooks and with AddressSanitizer and UndefinedBehaviorSanitizer; the programs of fuzz/
# link libFuzzer's driver.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LUMORA_FUZZ needs clang (the preset fuzz picks clang++-16)")
endif()
if(LUMORA_TEST OR LUMORA_GTK)
  message(FATAL_ERROR "LUMORA_FUZZ builds only the libraries and fuzz/: set LUMORA_TEST and LUMORA_GTK OFF")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)
