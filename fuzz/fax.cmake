# Any bytes as the fax string file and the cover message file that the fax
# front end leaves for the status monitor: both readers, and the picture
# drawn from them on a small bitmap.
quorlen_fuzzer(fuzz_fax_strings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fax_strings_fuzz.cpp
  LIBS statmon_core support_trace)
