# The status monitor's reading of the exchange file's status text.
quorlen_fuzzer(fuzz_statmon_status
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/statmon_status_fuzz.cpp
  LIBS statmon_core support_trace_off platform
)
