# A whole print of a 10-page text PDF: quorlen print --output against
# Ghostscript's PBM device with pbmtojbg (Debian: ghostscript, jbigkit-bin).
pkg_check_modules(BENCH_PRINT_CAIRO REQUIRED IMPORTED_TARGET cairo)
quorlen_bench(bench_print
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print_bench.cpp
  LIBS PkgConfig::BENCH_PRINT_CAIRO
)
target_compile_definitions(bench_print PRIVATE QUORLEN_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
add_dependencies(bench_print quorlen rendrv)
