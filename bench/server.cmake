# The application server end to end (getDados, GetCustoMedio, 64 concurrent clients) against
# the same SQL through the SQLite C API, on a company made by planning-server init --scale.
find_package(SQLite3 REQUIRED)
add_executable(bench_server ${CMAKE_CURRENT_LIST_DIR}/bench_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_client.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_client.h)
target_link_libraries(bench_server PRIVATE host rules test_support wire benchmark::benchmark SQLite::SQLite3 Qt6::Widgets Qt6::Sql)
