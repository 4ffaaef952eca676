set(CMAKE_C_COMPILER ${FONTMEND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FONTMEND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FONTMEND_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FONTMEND_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Link zlib and the rest statically: prefer the .a archives.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# zlib from Debian's MinGW package, the static archive (FindZLIB would take
# the DLL's import library, which also ends in .a).
set(ZLIB_USE_STATIC_LIBS ON)
