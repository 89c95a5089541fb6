# Damaged watermark store files through every reader of the store.
quorlen_fuzzer(fuzz_watermark_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watermark_store_fuzz.cpp
  LIBS support_watermark support_trace)

# Any bytes as a job watermark image merged into a page.
quorlen_fuzzer(fuzz_watermark_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watermark_image_fuzz.cpp
  LIBS support_watermark support_trace)
