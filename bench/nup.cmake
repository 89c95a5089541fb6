# N-up composition on A4 at 600 dpi: one reduced page into its cell of the
# sheet (border, centring, placement) for 2-, 4- and 16-up, and a full 4-up
# sheet made into the printer's form.
quorlen_bench(bench_nup
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/nup_bench.cpp
  LIBS render_flow render_extensions render_pipeline render_output render_core support_trace platform
)
