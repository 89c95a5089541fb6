# The graphics engine on an A4 page at 600 dpi: halftoning stretch into
# 1-bit bands and a source copy, each next to a memcpy of the same bytes.
quorlen_bench(bench_engine
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_bench.cpp
  LIBS platform
)
