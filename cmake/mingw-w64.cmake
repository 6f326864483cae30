# Cross-building for Windows x86-64 with Debian's mingw-w64 (posix thread
# model: GCC 12's win32 model has no std::thread or std::mutex). Programs
# and DLLs link the C++ runtime statically, so they import only Windows
# system DLLs and msvcrt; test programs run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VYN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VYN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VYN_MINGW_TRIPLET}-windres)

# Never the build machine's own headers or libraries; more roots (a cached
# cross-built library) may come from the command line.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${VYN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
