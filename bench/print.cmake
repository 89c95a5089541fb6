# Whole prints of A4 documents: quorlen print against Ghostscript's PBM
# device with pbmtojbg (Debian: ghostscript, jbigkit-bin), and the first
# page read back from a FIFO port through the stream decoder's page records.
pkg_check_modules(BENCH_PRINT_CAIRO REQUIRED IMPORTED_TARGET cairo)
quorlen_bench(bench_print
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_bench.cpp
  LIBS streamdecode PkgConfig::BENCH_PRINT_CAIRO
)
target_compile_definitions(bench_print PRIVATE QUORLEN_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
add_dependencies(bench_print quorlen rendrv)
