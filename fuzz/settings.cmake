# Settings records from outside: the merge of arbitrary bytes into defaults.
# Under libFuzzer the settings sources are compiled into the target itself,
# so that they carry the coverage and sanitizer instrumentation.
set(settings_dir ${CMAKE_CURRENT_LIST_DIR}/../common/settings)
if(QUORLEN_FUZZ)
  file(GLOB settings_sources ${settings_dir}/src/*.cpp)
  quorlen_fuzzer(fuzz_devmode
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_devmode.cpp ${settings_sources}
    LIBS support_all support_trace platform)
  target_include_directories(fuzz_devmode PRIVATE ${settings_dir}/include)
else()
  quorlen_fuzzer(fuzz_devmode
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_devmode.cpp
    LIBS common_settings support_all support_trace platform)
endif()
