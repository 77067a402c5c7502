# What a release takes from a build, beyond what `cmake --install` lays out
# (tools/package puts it together, packaging/ holds its parts):
#   Windows: Vardel2.dll carries a version resource (product, version,
#     description, as the file's properties show them); release/Vardel2.dll is
#     the DLL without its debug information, which goes into
#     release/Vardel2.dll.debug, named in the DLL for a debugger that reads a
#     crash report.
#   Both: the project's version in the cache, where the packaging scripts read
#     it, so a package always says the version of the build it was made from.
set(VARDEL_RELEASE_VERSION ${PROJECT_VERSION} CACHE INTERNAL "The version the packaging scripts give a release")

if(NOT WIN32)
  return()
endif()

enable_language(RC)
# Windows wants four numbers; the project gives two or three.
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(VARDEL_VERSION_${part} 0)
  else()
    set(VARDEL_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(VARDEL_RELEASE_PLATFORM "32-bit")
else()
  set(VARDEL_RELEASE_PLATFORM "64-bit")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
target_sources(Vardel2 PRIVATE ${CMAKE_BINARY_DIR}/version.rc)

set(VARDEL_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
file(MAKE_DIRECTORY ${VARDEL_RELEASE_DIR})
add_custom_command(
  OUTPUT ${VARDEL_RELEASE_DIR}/Vardel2.dll ${VARDEL_RELEASE_DIR}/Vardel2.dll.debug
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:Vardel2> Vardel2.dll.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=Vardel2.dll.debug $<TARGET_FILE:Vardel2> Vardel2.dll
  WORKING_DIRECTORY ${VARDEL_RELEASE_DIR}
  DEPENDS Vardel2
  COMMENT "Vardel2.dll for the release, its debug information apart")
add_custom_target(release_dll ALL DEPENDS ${VARDEL_RELEASE_DIR}/Vardel2.dll ${VARDEL_RELEASE_DIR}/Vardel2.dll.debug)
