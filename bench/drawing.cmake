# rendrv's drawing hooks on an A4 page at 600 dpi: dense text through
# DrvTextOut and filled paths through DrvFillPath, each next to cairo alone
# drawing the same page into an A1 surface.
pkg_check_modules(BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo fontconfig)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
quorlen_bench(bench_drawing
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/drawing_bench.cpp
  LIBS render_flow render_extensions render_pipeline render_output render_core support_trace platform OpenSSL::Crypto PkgConfig::BENCH_CAIRO
)
