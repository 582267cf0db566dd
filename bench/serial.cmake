find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_datacom_burst ${CMAKE_CURRENT_LIST_DIR}/datacom_burst.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/ptypair.cpp ${PROJECT_SOURCE_DIR}/tests/support/ptypair.h)
  target_include_directories(bench_datacom_burst PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(bench_datacom_burst PRIVATE KORA_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}")
  target_link_libraries(bench_datacom_burst PRIVATE kora_platform benchmark::benchmark Qt6::Widgets)
endif()
