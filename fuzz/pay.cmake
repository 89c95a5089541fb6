# Pay-print terminal answers (outside input: what a terminal program left
# in the shared block) through the driver's answer parser.
quorlen_fuzzer(fuzz_pay_answer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pay_answer_fuzz.cpp
  LIBS render_flow render_extensions render_pipeline render_output render_core support_trace)
