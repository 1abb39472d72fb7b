# The module file: Vorlant.so on Linux. It exports MainEntry and nothing else
# and carries the registration record in its .pipl section.
add_library(Vorlant MODULE $<TARGET_OBJECTS:vorlant_module_objs> ${VORLANT_PIPL_SOURCE})
set_target_properties(Vorlant PROPERTIES PREFIX "" OUTPUT_NAME "Vorlant"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(Vorlant PRIVATE vorlant_host_api)
if(NOT WIN32)
  set(_exports ${CMAKE_CURRENT_LIST_DIR}/Vorlant.exports)
  target_link_options(Vorlant PRIVATE "LINKER:--version-script=${_exports}" "LINKER:--no-undefined")
  set_property(TARGET Vorlant APPEND PROPERTY LINK_DEPENDS ${_exports})
endif()
