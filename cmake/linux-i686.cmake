# Linux i686: the engine, its tests and the command line as 32-bit programs
# (g++-multilib, with Debian's i386 zlib and OpenSSL), so that sizes and
# offsets meet 32-bit pointers and size_t as in the shipped 32-bit build.
# 64-bit file offsets and times: without them readdir and stat fail with
# EOVERFLOW on large inode numbers and files.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(flags "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
# Libraries from the i386 multiarch folders only.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib64 /lib64)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
# The programs the tests start as children (the process tests' child, the
# stand-in tasklist) are built for the machine itself: QEMU's user mode runs
# only the program it started, and hands a child to the kernel, which runs
# 64-bit programs on every machine.
set(FONTMEND_CHILD_FLAGS -m64)
