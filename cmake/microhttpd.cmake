# libmicrohttpd for the mingw-w64 builds, as the target trv_microhttpd that
# daemon/web links: the release of Debian's package (which the Linux build
# links) cross-built from Debian's source package into this build tree
# (tools/build-microhttpd), a DLL that ships beside the exe
# (TRV_MICROHTTPD_DLL).
include_guard(GLOBAL)
if(MINGW)
  set(trv_mhd ${CMAKE_BINARY_DIR}/third-party/microhttpd)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/build-microhttpd ${TRV_MINGW_TRIPLE} ${trv_mhd}
    RESULT_VARIABLE trv_mhd_result)
  if(NOT trv_mhd_result EQUAL 0)
    message(FATAL_ERROR "libmicrohttpd for ${TRV_MINGW_TRIPLE} could not be built (tools/build-microhttpd)")
  endif()
  add_library(trv_microhttpd SHARED IMPORTED GLOBAL)
  set_target_properties(trv_microhttpd PROPERTIES
    IMPORTED_LOCATION ${trv_mhd}/bin/libmicrohttpd-12.dll
    IMPORTED_IMPLIB ${trv_mhd}/lib/libmicrohttpd.dll.a
    INTERFACE_INCLUDE_DIRECTORIES ${trv_mhd}/include)
  set(TRV_MICROHTTPD_DLL ${trv_mhd}/bin/libmicrohttpd-12.dll CACHE INTERNAL "")
endif()

# Puts the DLL beside a target that links it (and so needs it to start), as
# the installers put it beside the service; nothing elsewhere.
function(trv_beside_microhttpd target)
  if(MINGW)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TRV_MICROHTTPD_DLL} $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
