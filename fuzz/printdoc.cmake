# Documents given to the print command: netpbm images and plain text.
quorlen_fuzzer(fuzz_printdoc
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/printdoc_fuzz.cpp
  LIBS printdoc platform
)
