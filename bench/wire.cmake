# Data packet codec against a plain QCborValue parse of the same bytes.
add_executable(bench_wire ${CMAKE_CURRENT_LIST_DIR}/bench_wire.cpp)
target_link_libraries(bench_wire PRIVATE wire benchmark::benchmark)
