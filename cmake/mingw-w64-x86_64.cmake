# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which has
# std::thread).
#
# With QUILLNEST_WINDOWS_QT (a cache variable or an environment variable) naming the folder that
# scripts/windows-toolchain.sh prints, the whole program is built against that Qt for MinGW and its SQLite
# amalgamation; the programs then load the MinGW runtime DLLs that Qt itself needs. Without it only the
# Qt-free backend is built (QUILLNEST_PLATFORM_ONLY), with the runtime linked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLNEST_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLNEST_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLNEST_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLNEST_MINGW_PREFIX}-windres)

if(QUILLNEST_PLATFORM_ONLY)
    set(QUILLNEST_WINDOWS_QT "")
elseif(NOT QUILLNEST_WINDOWS_QT AND DEFINED ENV{QUILLNEST_WINDOWS_QT})
    set(QUILLNEST_WINDOWS_QT "$ENV{QUILLNEST_WINDOWS_QT}")
endif()
# try_compile projects inherit the toolchain file but not the cache: hand the folder on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLNEST_WINDOWS_QT)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLNEST_MINGW_PREFIX})
if(QUILLNEST_WINDOWS_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH "${QUILLNEST_WINDOWS_QT}")
    list(APPEND CMAKE_PREFIX_PATH "${QUILLNEST_WINDOWS_QT}")
    # moc, rcc and uic run on this machine: the installed Qt 6.4.2 host tools.
    set(QT_HOST_PATH /usr CACHE PATH "Qt host tools prefix")
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt host tools CMake packages")
else()
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
