# The page pipeline: band capture to the finished 1-bit page (A4, 600 dpi,
# mono and grey with screening) against memcpy of the page, and pages per
# second of a 20-page job with 1 and 2 image threads.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
quorlen_bench(bench_pipeline
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pipeline_bench.cpp
  LIBS render_flow render_extensions render_pipeline render_output render_core support_trace platform OpenSSL::Crypto
)
