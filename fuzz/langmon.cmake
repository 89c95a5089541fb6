# The language monitor's unit cutter and its printer status reply parser.
quorlen_fuzzer(fuzz_langmon_cutter
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/langmon_cutter_fuzz.cpp
  LIBS langmon_core support_trace platform
)
quorlen_fuzzer(fuzz_langmon_status
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/langmon_status_fuzz.cpp
  LIBS langmon_core support_trace platform
)
