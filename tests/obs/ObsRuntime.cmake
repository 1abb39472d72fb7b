# vorlant_obs_runtime: libobs started headless (ObsRuntime.h) with the test
# frame source (TestSource.h), for the filter's tests and its benchmark.
# Included by both; the first to include it defines the library.
include_guard(GLOBAL)
find_package(libobs CONFIG REQUIRED)
find_package(X11 REQUIRED)
add_library(vorlant_obs_runtime STATIC ${CMAKE_CURRENT_LIST_DIR}/ObsRuntime.cpp
            ${CMAKE_CURRENT_LIST_DIR}/TestSource.cpp)
target_include_directories(vorlant_obs_runtime PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vorlant_obs_runtime PUBLIC OBS::libobs PRIVATE X11::X11)
vorlant_warnings(vorlant_obs_runtime)
