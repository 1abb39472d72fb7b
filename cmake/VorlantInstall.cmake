# Install layout and the Debian package.
#
#   <prefix>/<bindir>/vorlant                     the program
#   <prefix>/<VORLANT_INSTALL_MODULEDIR>/Vorlant.so  the effect module
#   <prefix>/<VORLANT_INSTALL_MODULEDIR>/vorlant-image-io.so  the program's image codecs
#   <prefix>/share/doc/vorlant/README.md, docs/*.md, docs/transfer-modes.png
#
# The program finds the module (and its image library) from its own folder through the path from
# bindir to the module folder, fixed when the build is configured (see
# vorlant/cli/ModuleLocation.h), so an installed tree can be moved as a
# whole, or installed elsewhere with `cmake --install --prefix`.
include(GNUInstallDirs)

set(VORLANT_INSTALL_MODULEDIR "${CMAKE_INSTALL_LIBDIR}/vorlant" CACHE STRING
    "Folder the effect module is installed into, relative to the prefix (or absolute)")

# The module folder as the program looks for it: relative to bindir, or an
# absolute path when the folder was configured as one.
if(IS_ABSOLUTE "${VORLANT_INSTALL_MODULEDIR}")
  set(VORLANT_MODULE_DIR_FROM_BIN "${VORLANT_INSTALL_MODULEDIR}")
else()
  file(RELATIVE_PATH VORLANT_MODULE_DIR_FROM_BIN "/prefix/${CMAKE_INSTALL_BINDIR}"
       "/prefix/${VORLANT_INSTALL_MODULEDIR}")
endif()

function(vorlant_install_rules)
  if(CMAKE_CROSSCOMPILING OR WIN32)
    return()
  endif()
  install(TARGETS Vorlant LIBRARY DESTINATION ${VORLANT_INSTALL_MODULEDIR} COMPONENT tool)
  if(TARGET vorlant)
    install(TARGETS vorlant RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
    install(TARGETS vorlant_image_io LIBRARY DESTINATION ${VORLANT_INSTALL_MODULEDIR} COMPONENT tool)
  endif()
  # The pages and the picture keep their places beside the README, which
  # links to them.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlant
          COMPONENT tool)
  file(GLOB vorlant_doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
  install(FILES ${vorlant_doc_pages} ${PROJECT_SOURCE_DIR}/docs/transfer-modes.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlant/docs COMPONENT tool)

  # cpack -G DEB: the program and the module, with the shared libraries they
  # link found by dpkg-shlibdeps; ffmpeg, which video in and out and the
  # demo's previews run, is recommended, not required.
  set(CPACK_PACKAGE_NAME vorlant)
  set(CPACK_PACKAGE_VENDOR "Vorlant")
  set(CPACK_PACKAGE_CONTACT "Vorlant maintainers <vorlant@localhost>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
  set(CPACK_PACKAGE_DESCRIPTION
      "The vorlant program runs image sequences and video through the Vorlant effect module: Copy and Paste instances sharing one accumulation frame, seventeen Transfer modes, 8 and 16 bits. `vorlant demo` renders a synthesised clip in several modes.")
  # Two packages: vorlant (the program, the module, the frei0r plugin and
  # the editors' descriptions) and, when the OBS filter is built,
  # vorlant-obs. The filter links libobs; in a package of its own it brings
  # OBS's library only to those who install it.
  set(CPACK_COMPONENTS_ALL tool Unspecified)
  if(TARGET vorlant_obs)
    list(APPEND CPACK_COMPONENTS_ALL obs)
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_MAIN_PACKAGE_NAME vorlant)
  set(CPACK_DEBIAN_OBS_PACKAGE_NAME vorlant-obs)
  set(CPACK_DEBIAN_OBS_PACKAGE_RECOMMENDS obs-studio)
  set(CPACK_COMPONENT_OBS_DESCRIPTION
      "The Vorlant filter for OBS Studio: echoes and trails on any source, live, through the same effect module.")
  set(CPACK_GENERATOR DEB)
  include(CPack)
  cpack_add_component_group(main)
  cpack_add_component_group(obs)
  cpack_add_component(tool GROUP main)
  cpack_add_component(Unspecified GROUP main)
  cpack_add_component(obs GROUP obs)
endfunction()
