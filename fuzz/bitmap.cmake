# Pictures users choose for image watermarks: the PNG, JPEG and BMP readers
# and the BMP steps after them. Under libFuzzer the toolkit's sources are
# compiled into the target so that they carry the instrumentation.
set(bitmap_dir ${CMAKE_CURRENT_LIST_DIR}/../common/support/bitmap)
if(QUORLEN_FUZZ)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  file(GLOB bitmap_sources ${bitmap_dir}/src/*.cpp)
  quorlen_fuzzer(fuzz_bitmap_picture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap_picture_fuzz.cpp ${bitmap_sources}
    LIBS common_support support_trace platform PNG::PNG JPEG::JPEG)
  target_include_directories(fuzz_bitmap_picture PRIVATE ${bitmap_dir}/include)
else()
  quorlen_fuzzer(fuzz_bitmap_picture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmap_picture_fuzz.cpp
    LIBS support_bitmap support_trace platform)
endif()
