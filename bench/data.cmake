# Client data sets on 10,000 and 100,000 approval rows: load, filter, locate, change log, memory.
add_executable(bench_dataset ${CMAKE_CURRENT_LIST_DIR}/bench_dataset.cpp)
target_link_libraries(bench_dataset PRIVATE host rules benchmark::benchmark)
