# The capability answer parsers of a USB and a network printer.
quorlen_fuzzer(fuzz_capability
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/capability_fuzz.cpp
  LIBS ui_capability support_trace platform
)
