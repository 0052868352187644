# Install step of the Windows package: writes the effect page into docs/
# with `plughost page` of a native build. The Windows build has no plughost
# (a host tool) and the page does not depend on the platform: the Windows
# renders of the effects are the Linux ones, byte for byte (crossrender).
#
# Takes PLUGINS_NATIVE_PLUGHOST when set (at configure time), else the newer
# of the release and dev presets' plughost beside this checkout
# (PLUGINS_SOURCE_DIR). With none, the install fails: a package without its
# page is not made.
set(plughost "${PLUGINS_NATIVE_PLUGHOST}")
if(plughost STREQUAL "")
  foreach(preset release dev)
    set(candidate "${PLUGINS_SOURCE_DIR}/build/${preset}/tools/plughost/plughost")
    if(EXISTS "${candidate}" AND (plughost STREQUAL "" OR "${candidate}" IS_NEWER_THAN "${plughost}"))
      set(plughost "${candidate}")
    endif()
  endforeach()
endif()
if(plughost STREQUAL "" OR NOT EXISTS "${plughost}")
  message(FATAL_ERROR "The package's effect page (docs/index.html) is written by plughost, a host tool that this "
                      "Windows build does not build. Build it natively first (cmake --preset dev && cmake --build "
                      "--preset dev --target plughost), or name one with -DPLUGINS_NATIVE_PLUGHOST=FILE.")
endif()

set(docs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/docs")
file(REMOVE_RECURSE "${docs}")
message(STATUS "Writing the effect page: ${docs}/index.html (${plughost} page)")
execute_process(COMMAND "${plughost}" page --out "${docs}" RESULT_VARIABLE status ERROR_VARIABLE errors
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${docs}")
  message(FATAL_ERROR "plughost page failed (${status}): ${errors}")
endif()
