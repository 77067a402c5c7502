# What `cmake --install` lays out (on Linux; Windows gets the program and the
# plug-in side by side):
#   bin/newsmeter
#   lib/vardel/Vardel2.so, with the modules it opens from its own folder
#     (Vardel2-http.so, Vardel2-tty.so)
#   share/man/man1/newsmeter.1
#   share/doc/newsmeter/README.md and LICENSE, the guides in docs/ and example/,
#     a host folder to start from
# newsmeter finds the plug-in relative to its own folder, so the tree works
# under any prefix.
include(GNUInstallDirs)

set(VARDEL_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/vardel)
set(VARDEL_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/newsmeter)

if(WIN32)
  install(TARGETS Vardel2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET newsmeter)
    install(TARGETS newsmeter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  return()
endif()

install(TARGETS Vardel2 LIBRARY DESTINATION ${VARDEL_PLUGIN_INSTALL_DIR})
install(TARGETS Vardel2-http LIBRARY DESTINATION ${VARDEL_PLUGIN_INSTALL_DIR})
if(TARGET Vardel2-tty)
  install(TARGETS Vardel2-tty LIBRARY DESTINATION ${VARDEL_PLUGIN_INSTALL_DIR})
endif()

if(TARGET newsmeter)
  install(TARGETS newsmeter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The plug-in's folder as seen from the program's.
  file(RELATIVE_PATH VARDEL_PLUGIN_FROM_PROGRAM /${CMAKE_INSTALL_BINDIR} /${VARDEL_PLUGIN_INSTALL_DIR})
  target_compile_definitions(newsmeter_plugin PRIVATE NEWSMETER_PLUGIN_FROM_PROGRAM="${VARDEL_PLUGIN_FROM_PROGRAM}")

  string(TIMESTAMP VARDEL_MAN_DATE "%Y-%m-%d" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/host/newsmeter.1.in ${PROJECT_BINARY_DIR}/newsmeter.1.configured @ONLY)
  # Its OPTIONS come from the table newsmeter reads its options with.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/newsmeter.1
    COMMAND newsmeter_manual ${PROJECT_BINARY_DIR}/newsmeter.1.configured ${PROJECT_BINARY_DIR}/newsmeter.1
    DEPENDS newsmeter_manual ${PROJECT_BINARY_DIR}/newsmeter.1.configured
    COMMENT "Writing the man page's options")
  add_custom_target(newsmeter_man ALL DEPENDS ${PROJECT_BINARY_DIR}/newsmeter.1)
  install(FILES ${PROJECT_BINARY_DIR}/newsmeter.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VARDEL_DOC_INSTALL_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VARDEL_DOC_INSTALL_DIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo/ DESTINATION ${VARDEL_DOC_INSTALL_DIR}/example)
