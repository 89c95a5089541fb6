# The language monitor's pass-through of a 200-page stream against writing
# it straight to the port.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_library(JBIG_BENCH_LIBRARY NAMES jbig REQUIRED)
quorlen_bench(bench_langmon
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/langmon_bench.cpp
  LIBS langmon_core support_trace vprinter platform OpenSSL::Crypto ${JBIG_BENCH_LIBRARY}
)
target_include_directories(bench_langmon PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools)
