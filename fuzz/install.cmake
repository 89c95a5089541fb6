# The device URIs the platform reads (and writes back the same) and the
# printer names that an installation accepts.
quorlen_fuzzer(fuzz_install_uri
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/install_uri_fuzz.cpp
  LIBS quorlen_install support_trace platform
)
