# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (the
# -posix variants, whose C++ runtime has std::thread), and running what was
# built under Wine.
#
# Everything is linked statically against the C and C++ runtimes and
# winpthread, so the programs and the module need only Windows system DLLs.
#
# Programs run through CMAKE_CROSSCOMPILING_EMULATOR (CTest, test discovery):
# 64-bit Wine (through wine64-run.sh) with its own prefix in the build tree,
# no display and no debug output. The prefix is made by the wine_prefix
# target (cmake/WinePrefix.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_vorlant_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vorlant_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vorlant_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_vorlant_triple}-windres)

# Headers and libraries from the MinGW tree only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_vorlant_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Debian installs the 64-bit loader outside PATH.
find_program(VORLANT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VORLANT_WINE64 NAMES wine64)
find_program(VORLANT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VORLANT_WINESERVER NAMES wineserver)
set(VORLANT_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
    "The Wine prefix that cross-built programs run in")
# No display, no debug channels, no Mono or Gecko installers.
set(VORLANT_WINE_ENV
    ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${VORLANT_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
if(VORLANT_WINE64 AND VORLANT_WINESERVER AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLANT_WINE_ENV} sh ${CMAKE_CURRENT_LIST_DIR}/wine64-run.sh
      ${VORLANT_WINE64} ${VORLANT_WINESERVER})
endif()
