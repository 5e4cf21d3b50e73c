# GoogleTest: the system package natively; for mingw, built from the sources of
# Debian's googletest package with the same (posix, static) toolchain.
if(CMAKE_CROSSCOMPILING)
  set(TRV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TRV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_gtest EXCLUDE_FROM_ALL SYSTEM)
  # Newer GoogleTest sources define these aliases themselves.
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gtest ALIAS gtest)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# trv_add_network_test(NAME COMMAND...): a test that binds port 55555 or
# broadcasts. Natively it gets test hosts of its own (tools/lib/own-hosts)
# and runs beside the others. Under Wine every program shares the run's
# wineserver, which makes the sockets on the run's host A, so those tests
# take turns on the port.
# A long test names its seconds as COST, so that it starts first even in a
# clean clone, which has no timings of its own, and the short ones fill in.
function(trv_add_network_test name)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${ARGN})
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK port55555)
  else()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tools/lib/own-hosts ${ARGN})
  endif()
endfunction()

# trv_add_gtest(name SOURCES ... LIBS ... [NETWORK])
# NETWORK tests bind port 55555 or broadcast: they run as one CTest test per
# binary, on hosts of their own (see above), and refuse to run outside a test
# namespace.
function(trv_add_gtest name)
  cmake_parse_arguments(T "NETWORK" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(CMAKE_CROSSCOMPILING)
    # Judged by GoogleTest's report when Wine kills a finished run at its exit.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-gtest)
  endif()
  if(T_NETWORK)
    if(CMAKE_CROSSCOMPILING)
      trv_add_network_test(${name} ${name})  # the target's emulator goes first by itself
    else()
      trv_add_network_test(${name} $<TARGET_FILE:${name}>)
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "network;${T_LABELS}" TIMEOUT 300)
  else()
    # Discovered cases take one label (a list would be split into separate
    # properties); the binary's name prefixes each case for -R selection.
    # Case names come from the tables' own names or indices: a parameter's
    # printout (raw bytes for a plain struct) makes no name.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}."
                         NO_PRETTY_VALUES PROPERTIES LABELS unit TIMEOUT 120)
  endif()
endfunction()
