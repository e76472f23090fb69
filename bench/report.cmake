# The approval log of 50,000 rows to PDF, page by page, against the same rows as plain CSV.
add_executable(bench_report ${CMAKE_CURRENT_LIST_DIR}/bench_report.cpp)
target_link_libraries(bench_report PRIVATE host benchmark::benchmark)
