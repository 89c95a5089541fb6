# Damaged spool files (a job build's record file, a spool page file) through
# every reader of the software spool.
quorlen_fuzzer(fuzz_spool_record
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spool_record_fuzz.cpp
  LIBS render_flow render_extensions render_pipeline render_output render_core support_trace)
