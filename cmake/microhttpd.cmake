# libmicrohttpd for the mingw-w64 builds, as the target trv_microhttpd that
# daemon/web links, and GnuTLS under it as trv_gnutls: the releases of
# Debian's packages (which the Linux build links) cross-built from Debian's
# source packages into this build tree (tools/build-gnutls, then
# tools/build-microhttpd over it), DLLs that ship beside the exe
# (TRV_THIRD_PARTY_DLLS).
include_guard(GLOBAL)

# trv_cross_built(TARGET TOOL PREFIX DLL IMPLIB [TOOL ARGUMENTS...]): runs
# tools/TOOL for this triple into PREFIX (it builds once per source version)
# and imports what it made as TARGET.
function(trv_cross_built target tool prefix dll implib)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/${tool} ${TRV_MINGW_TRIPLE} ${prefix} ${ARGN}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tools/${tool} could not build ${target} for ${TRV_MINGW_TRIPLE}")
  endif()
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${prefix}/bin/${dll}
    IMPORTED_IMPLIB ${prefix}/lib/${implib}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
endfunction()

if(MINGW)
  set(trv_tls ${CMAKE_BINARY_DIR}/third-party/gnutls)
  set(trv_mhd ${CMAKE_BINARY_DIR}/third-party/microhttpd)
  trv_cross_built(trv_gnutls build-gnutls ${trv_tls} libgnutls-30.dll libgnutls.dll.a)
  trv_cross_built(trv_microhttpd build-microhttpd ${trv_mhd} libmicrohttpd-12.dll libmicrohttpd.dll.a ${trv_tls})
  set(TRV_THIRD_PARTY_DLLS ${trv_mhd}/bin/libmicrohttpd-12.dll ${trv_tls}/bin/libgnutls-30.dll
    ${trv_tls}/bin/libnettle-8.dll ${trv_tls}/bin/libhogweed-6.dll CACHE INTERNAL "")
endif()

# Puts the third-party DLLs beside a target that links them (and so needs
# them to start), as the installers put them beside the service; nothing
# elsewhere.
function(trv_beside_third_party_dlls target)
  if(MINGW)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TRV_THIRD_PARTY_DLLS} $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
