# Damaged watermark store files through every reader of the store.
quorlen_fuzzer(fuzz_watermark_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watermark_store_fuzz.cpp
  LIBS support_watermark support_trace)
