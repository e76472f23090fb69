# The web board's first page on scaled companies of two sizes, and four users at once against
# one alone, over HTTPS from a real planning-server.
add_executable(bench_board ${CMAKE_CURRENT_LIST_DIR}/bench_board.cpp)
target_link_libraries(bench_board PRIVATE test_support Qt6::Network)
