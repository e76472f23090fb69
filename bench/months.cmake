# The web board's view over months on init --scale 2000: the page warm and cold against its
# query on a direct connection, on SQLite and PostgreSQL.
add_executable(bench_months ${CMAKE_CURRENT_LIST_DIR}/bench_months.cpp)
target_link_libraries(bench_months PRIVATE test_support server_web benchmark::benchmark Qt6::Network)
