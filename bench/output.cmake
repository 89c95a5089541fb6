# Page encoding of the printer output on a dense A4 page at 600 dpi, next to
# JBIG-KIT's own pbmtojbg with the same parameters (Debian: jbigkit-bin).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
quorlen_bench(bench_output
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/output_bench.cpp
  LIBS render_flow render_extensions render_pipeline render_output render_core support_trace platform OpenSSL::Crypto
)
