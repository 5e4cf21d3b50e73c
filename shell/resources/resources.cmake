# Resources of the Windows program and its help file.
# Included from the directory that builds the executable:
#   TRV_RESOURCE_SOURCES  the resource script to add to the executable's sources
#   trv_help              target that writes Q7RLICMAN.chm next to the executable
# Safe to include from more than one directory (the tests link the script too).

enable_language(RC)

set(TRV_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TRV_RESOURCE_SOURCES ${TRV_RESOURCE_DIR}/trvlicman.rc)
# The VERSIONINFO numbers come from project(VERSION ...), like the package names.
set(TRV_RESOURCE_GENERATED_DIR ${CMAKE_BINARY_DIR}/shell/resources)
configure_file(${TRV_RESOURCE_DIR}/version.h.in ${TRV_RESOURCE_GENERATED_DIR}/version.h @ONLY)

# windres finds the icon, bitmap and manifest files through the include path,
# and does not report them as dependencies, so name them here.
set_source_files_properties(${TRV_RESOURCE_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${TRV_RESOURCE_DIR};${TRV_RESOURCE_GENERATED_DIR}"
  OBJECT_DEPENDS "${TRV_RESOURCE_DIR}/resource.h;${TRV_RESOURCE_GENERATED_DIR}/version.h;${TRV_RESOURCE_DIR}/trvlicman.ico;${TRV_RESOURCE_DIR}/status.bmp;${TRV_RESOURCE_DIR}/trvlicman.manifest")

if(NOT TARGET trv_help)
  set(trv_help_source ${TRV_RESOURCE_DIR}/../help)
  get_filename_component(trv_help_source ${trv_help_source} ABSOLUTE)
  set(trv_help_output ${CMAKE_BINARY_DIR}/shell/Q7RLICMAN.chm)
  find_program(TRV_CHMCMD chmcmd)
  if(TRV_CHMCMD)
    file(GLOB trv_help_files CONFIGURE_DEPENDS
         ${trv_help_source}/*.htm ${trv_help_source}/*.css
         ${trv_help_source}/*.hhp ${trv_help_source}/*.hhc ${trv_help_source}/*.hhk)
    # chmcmd writes into its working directory; compile a copy in the build
    # tree so that nothing lands in the sources.
    set(trv_help_work ${CMAKE_BINARY_DIR}/shell/help-build)
    file(MAKE_DIRECTORY ${trv_help_work})
    add_custom_command(
      OUTPUT ${trv_help_output}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${trv_help_source} ${trv_help_work}
      COMMAND ${TRV_CHMCMD} Q7RLICMAN.hhp
      COMMAND ${CMAKE_COMMAND} -E copy Q7RLICMAN.chm ${trv_help_output}
      WORKING_DIRECTORY ${trv_help_work}
      DEPENDS ${trv_help_files}
      COMMENT "Compiling the help file Q7RLICMAN.chm"
      VERBATIM)
    add_custom_target(trv_help ALL DEPENDS ${trv_help_output})
  else()
    message(WARNING "chmcmd not found: Q7RLICMAN.chm will not be built")
    add_custom_target(trv_help)
  endif()
endif()
