# Fails when the program given as PROGRAM loads Qt Widgets or Qt Gui: the core and its tests
# must run with Qt Core alone.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM}")
endif()
if(libs MATCHES "libQt6(Widgets|Gui)")
  message(FATAL_ERROR "${PROGRAM} loads ${CMAKE_MATCH_0}")
endif()
if(NOT libs MATCHES "libQt6Core")
  message(FATAL_ERROR "${PROGRAM} does not load Qt Core; the check looks at the wrong program")
endif()
message(STATUS "${PROGRAM}: Qt Core only")
