# Settings records from outside: the merge of arbitrary bytes into defaults.
quorlen_fuzzer(fuzz_devmode
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_devmode.cpp
  LIBS common_settings support_all support_trace platform)
