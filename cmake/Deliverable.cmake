# quorlen_deliverable(NAME SHARED|EXECUTABLE TRACE_MODULE SOURCES ...)
#
# A deliverable links its own copies of the shared static libraries and hides
# their symbols, so two deliverables in one process never share trace state.
function(quorlen_deliverable name kind)
  cmake_parse_arguments(D "NOTRACE" "" "SOURCES;LIBS" ${ARGN})
  if(kind STREQUAL "SHARED")
    add_library(${name} SHARED ${D_SOURCES})
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  else()
    add_executable(${name} ${D_SOURCES})
  endif()
  if(D_NOTRACE)
    set(trace support_trace_off)
  else()
    set(trace support_trace)
  endif()
  target_link_libraries(${name} PRIVATE ${D_LIBS} support_all ${trace} platform)
endfunction()
