# Toolchain for the Windows x86-64 build with mingw-w64 (posix threads). Programs are
# linked with libgcc, libstdc++ and winpthread inside, so a test .exe runs under Wine
# without any DLL next to it; CTest and test discovery run them through
# scripts/wine-esegui.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMORA_MINGW_PREFISSO x86_64-w64-mingw32)
set(LUMORA_MINGW_RADICE "/usr/${LUMORA_MINGW_PREFISSO}")

set(CMAKE_C_COMPILER "${LUMORA_MINGW_PREFISSO}-gcc-posix")
set(CMAKE_CXX_COMPILER "${LUMORA_MINGW_PREFISSO}-g++-posix")
set(CMAKE_RC_COMPILER "${LUMORA_MINGW_PREFISSO}-windres")

set(CMAKE_FIND_ROOT_PATH "${LUMORA_MINGW_RADICE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the mingw sysroot only, never for the build machine.
set(ENV{PKG_CONFIG_LIBDIR} "${LUMORA_MINGW_RADICE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 10 interfaces (named pipes, WinHTTP options, package identity lookups).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-esegui.sh")
