# Client data sets on 10,000 and 100,000 approval rows: load, filter, locate, change log, memory.
add_executable(bench_dataset ${CMAKE_CURRENT_LIST_DIR}/bench_dataset.cpp)
target_link_libraries(bench_dataset PRIVATE host rules benchmark::benchmark)

# Marking a row of the approval screen on 5,000 rows, with and without the summary line.
add_executable(bench_summary ${CMAKE_CURRENT_LIST_DIR}/bench_summary.cpp)
target_link_libraries(bench_summary PRIVATE module_pla07600 benchmark::benchmark)
# the screen's grid and rows through the tests' view of its private parts
target_include_directories(bench_summary PRIVATE ${CMAKE_SOURCE_DIR}/tests/modules/pla07600)
