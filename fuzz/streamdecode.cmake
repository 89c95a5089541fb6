# The job stream decoder of the virtual printer and the stream inspector.
quorlen_fuzzer(fuzz_streamdecode
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/streamdecode_fuzz.cpp
  LIBS streamdecode
)
