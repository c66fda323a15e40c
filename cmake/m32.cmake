# Toolchain for Vorn's own build: 32-bit x86 code from the host's g++ with multilib,
# and libraries from Debian's i386 architecture.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# Debug sections are compressed: the static test programs each carry the test
# framework's, and a whole build with the sanitizer build beside it would
# otherwise take more than twice the disk.
set(CMAKE_C_FLAGS_INIT "-m32 -gz")
set(CMAKE_CXX_FLAGS_INIT "-m32 -gz")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -gz")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32 -gz")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
