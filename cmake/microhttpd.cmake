# libmicrohttpd for the mingw-w64 builds, as the target trv_microhttpd that
# daemon/web links, and GnuTLS under it as trv_gnutls: the releases of
# Debian's packages (which the Linux build links) cross-built from Debian's
# source packages into this build tree (tools/build-gnutls, then
# tools/build-microhttpd over it), DLLs that ship beside the exe
# (TRV_THIRD_PARTY_DLLS).
include_guard(GLOBAL)
if(MINGW)
  set(trv_tls ${CMAKE_BINARY_DIR}/third-party/gnutls)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/build-gnutls ${TRV_MINGW_TRIPLE} ${trv_tls}
    RESULT_VARIABLE trv_tls_result)
  if(NOT trv_tls_result EQUAL 0)
    message(FATAL_ERROR "GnuTLS for ${TRV_MINGW_TRIPLE} could not be built (tools/build-gnutls)")
  endif()
  add_library(trv_gnutls SHARED IMPORTED GLOBAL)
  set_target_properties(trv_gnutls PROPERTIES
    IMPORTED_LOCATION ${trv_tls}/bin/libgnutls-30.dll
    IMPORTED_IMPLIB ${trv_tls}/lib/libgnutls.dll.a
    INTERFACE_INCLUDE_DIRECTORIES ${trv_tls}/include)

  set(trv_mhd ${CMAKE_BINARY_DIR}/third-party/microhttpd)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/build-microhttpd ${TRV_MINGW_TRIPLE} ${trv_mhd} ${trv_tls}
    RESULT_VARIABLE trv_mhd_result)
  if(NOT trv_mhd_result EQUAL 0)
    message(FATAL_ERROR "libmicrohttpd for ${TRV_MINGW_TRIPLE} could not be built (tools/build-microhttpd)")
  endif()
  add_library(trv_microhttpd SHARED IMPORTED GLOBAL)
  set_target_properties(trv_microhttpd PROPERTIES
    IMPORTED_LOCATION ${trv_mhd}/bin/libmicrohttpd-12.dll
    IMPORTED_IMPLIB ${trv_mhd}/lib/libmicrohttpd.dll.a
    INTERFACE_INCLUDE_DIRECTORIES ${trv_mhd}/include)
  set(TRV_THIRD_PARTY_DLLS ${trv_mhd}/bin/libmicrohttpd-12.dll ${trv_tls}/bin/libgnutls-30.dll
    ${trv_tls}/bin/libnettle-8.dll ${trv_tls}/bin/libhogweed-6.dll CACHE INTERNAL "")
endif()

# Puts the DLLs beside a target that links them (and so needs them to
# start), as the installers put them beside the service; nothing elsewhere.
function(trv_beside_microhttpd target)
  if(MINGW)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TRV_THIRD_PARTY_DLLS} $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
