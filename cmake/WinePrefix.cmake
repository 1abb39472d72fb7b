# The Wine prefix that cross-built programs run in: made once, inside the
# build tree, by the target wine_prefix, before any program runs under Wine
# (test discovery after linking, CTest).
#
# Included from a project: defines wine_prefix. Run as a script (-P), inside
# the toolchain's VORLANT_WINE_ENV (the emulator's environment): makes the
# prefix with
#   -DWINE64=<wine64> -DWINESERVER=<wineserver> -DPREFIX=<dir> -DSTAMP=<file>
# Wine's own messages go to <dir>.log, so a build stays quiet.

if(CMAKE_SCRIPT_MODE_FILE)
  foreach(var WINE64 WINESERVER PREFIX STAMP)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "WinePrefix: ${var} is not set")
    endif()
  endforeach()
  if(NOT "$ENV{WINEPREFIX}" STREQUAL "${PREFIX}")
    message(FATAL_ERROR "WinePrefix: run inside the emulator's environment (WINEPREFIX=${PREFIX})")
  endif()
  # A prefix left half-made by an interrupted run is made again from scratch.
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${WINE64}" wineboot --init
                  RESULT_VARIABLE boot OUTPUT_FILE "${PREFIX}.log" ERROR_FILE "${PREFIX}.log")
  # wineboot hands work to the server; wait until it has finished.
  execute_process(COMMAND "${WINESERVER}" --wait RESULT_VARIABLE wait)
  if(NOT boot EQUAL 0 OR NOT wait EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
    file(READ "${PREFIX}.log" log)
    message(FATAL_ERROR "WinePrefix: could not make the Wine prefix ${PREFIX} "
                        "(wineboot: ${boot}, wineserver: ${wait}):\n${log}")
  endif()
  file(TOUCH "${STAMP}")
  return()
endif()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT VORLANT_WINE_ENV OR NOT VORLANT_WINE64
   OR NOT VORLANT_WINESERVER)
  message(FATAL_ERROR "Running the cross-built tests needs Wine (Debian's wine64): install it, "
                      "or configure with -DVORLANT_BUILD_TESTS=OFF")
endif()
set(_stamp ${VORLANT_WINEPREFIX}/vorlant-ready)
add_custom_command(
  OUTPUT ${_stamp}
  COMMAND ${VORLANT_WINE_ENV} ${CMAKE_COMMAND} -DWINE64=${VORLANT_WINE64}
          -DWINESERVER=${VORLANT_WINESERVER} -DPREFIX=${VORLANT_WINEPREFIX} -DSTAMP=${_stamp}
          -P ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Making the Wine prefix ${VORLANT_WINEPREFIX}"
  VERBATIM)
add_custom_target(wine_prefix DEPENDS ${_stamp})
