# The module file: Vorlant.so on Linux, Vorlant.aex (a 64-bit DLL) on
# Windows. It exports MainEntry and nothing else and carries the
# registration record: in its .pipl section on Linux, as the resource
# "PIPL" 16000 on Windows.
add_library(Vorlant MODULE $<TARGET_OBJECTS:vorlant_module_objs> ${VORLANT_PIPL_SOURCE})
set_target_properties(Vorlant PROPERTIES PREFIX "" OUTPUT_NAME "Vorlant"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(Vorlant PRIVATE vorlant_host_api)
add_dependencies(Vorlant vorlant_pipl)
if(WIN32)
  # The export list names MainEntry only, so nothing from the statically
  # linked runtimes is exported; -static keeps libgcc, libstdc++ and
  # winpthread inside the file, which then needs only Windows system DLLs.
  set(_exports ${CMAKE_CURRENT_LIST_DIR}/Vorlant.def)
  set_target_properties(Vorlant PROPERTIES SUFFIX ".aex")
  target_sources(Vorlant PRIVATE ${_exports})
  target_link_options(Vorlant PRIVATE -static "LINKER:--no-undefined")
else()
  set(_exports ${CMAKE_CURRENT_LIST_DIR}/Vorlant.exports)
  target_link_options(Vorlant PRIVATE "LINKER:--version-script=${_exports}" "LINKER:--no-undefined")
  set_property(TARGET Vorlant APPEND PROPERTY LINK_DEPENDS ${_exports})
endif()
