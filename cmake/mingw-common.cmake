# Shared by the two mingw-w64 toolchains. The -posix compilers are needed
# because the -win32 ones have no std::thread / std::mutex (GoogleTest uses them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${TRV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${TRV_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TRV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static runtime: Wine then needs no mingw DLLs next to the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
