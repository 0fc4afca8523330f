# Cross-compiling for ARM64 Linux on a Debian machine of another processor:
# Debian's cross compilers (g++-aarch64-linux-gnu) and the libraries' arm64
# packages installed beside the native ones (multiarch: libfoo-dev:arm64).
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# scripts/arm64.sh installs both and builds with it. Programs built here run
# under qemu's user-mode emulator (qemu-user-static), which is what ctest and
# the build's own custom commands run them with.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 packages' libraries are in /usr/lib/aarch64-linux-gnu (their
# CMake packages under it), their headers in /usr/include: the host's own
# folders, searched for that architecture's subfolders. The compilers' own
# run-time libraries are in /usr/aarch64-linux-gnu. Programs found are the
# host's (pkg-config, python3, ffmpeg).
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the arm64 packages' .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs' loader and C library are the arm64 packages' own
# (/lib/ld-linux-aarch64.so.1, which the libraries' packages bring), found
# where a program asks for them. Not qemu's -L /usr/aarch64-linux-gnu: the
# cross compilers' copy of the C library there is another version than the
# one in /lib/aarch64-linux-gnu, and that loader with this library hangs a
# program as soon as it starts a thread.
find_program(ZORVI_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVI_QEMU_AARCH64})
