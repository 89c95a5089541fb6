# Pictures users choose for image watermarks: the PNG, JPEG and BMP readers
# and the BMP steps after them.
quorlen_fuzzer(fuzz_bitmap_picture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap_picture_fuzz.cpp
  LIBS support_bitmap support_trace platform)
