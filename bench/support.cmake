# The trace log: a trace call while tracing is off must cost next to nothing.
quorlen_bench(bench_trace
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/trace_bench.cpp
  LIBS common_support support_trace platform
)
