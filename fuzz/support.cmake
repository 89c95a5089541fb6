# The INI reader and the Base64 record decoder of the support library.
quorlen_fuzzer(fuzz_ini_records
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_records_fuzz.cpp
  LIBS common_support support_trace platform
)
