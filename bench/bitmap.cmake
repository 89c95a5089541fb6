# The bitmap toolkit on a page: grey conversion, screening and scaling next
# to a memcpy of the same grey page.
quorlen_bench(bench_bitmap
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_bench.cpp
  LIBS support_bitmap support_trace platform
)
