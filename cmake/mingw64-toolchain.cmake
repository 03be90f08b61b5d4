# Cross toolchain for 64-bit Windows: Debian's MinGW-w64 (x86_64, posix
# threads, the flavour whose C++ library has std::thread and std::mutex).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64-toolchain.cmake \
#     -DORVANTIS_WINDOWS_PREFIX=<kit folder> -DQT_HOST_PATH=/usr
#
# The kit folder holds Qt, hidapi and FreeXL built for Windows
# (scripts/windows-build.sh unpacks it); Qt's host tools (moc, rcc, uic) are
# the build machine's own, of the same Qt version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_orvantis_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_orvantis_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_orvantis_triplet}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_orvantis_triplet}-windres)
set(CMAKE_AR /usr/bin/${_orvantis_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_orvantis_triplet}-ranlib CACHE FILEPATH "")

# The toolchain file is read again by every try_compile: the kit's folder
# travels in the environment as well as in the cache.
if(ORVANTIS_WINDOWS_PREFIX)
  set(ENV{ORVANTIS_WINDOWS_PREFIX} "${ORVANTIS_WINDOWS_PREFIX}")
else()
  set(ORVANTIS_WINDOWS_PREFIX "$ENV{ORVANTIS_WINDOWS_PREFIX}")
endif()
if(NOT ORVANTIS_WINDOWS_PREFIX)
  message(FATAL_ERROR "set ORVANTIS_WINDOWS_PREFIX to the Windows kit's folder")
endif()
set(ORVANTIS_WINDOWS_PREFIX "${ORVANTIS_WINDOWS_PREFIX}" CACHE PATH "The Windows kit: Qt, hidapi, FreeXL")

set(CMAKE_FIND_ROOT_PATH /usr/${_orvantis_triplet} ${ORVANTIS_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${ORVANTIS_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config finds the kit's .pc files (FreeXL) and none of the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVANTIS_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's host tools of the build machine, of the kit's Qt version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt's host tools' CMake files")
endif()

# The cross build's tests run through Wine (scripts/windows-test.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
