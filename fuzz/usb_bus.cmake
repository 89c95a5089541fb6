# The simulated USB bus: the platform's frame reader and the virtual USB
# printer's answers to each request.
quorlen_fuzzer(fuzz_usb_bus
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usb_bus_fuzz.cpp
  LIBS vprinter platform
)
