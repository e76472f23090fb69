# The server under a login flood, an amplification attack and scaled out behind haproxy,
# each beside its quiet or direct baseline.
add_executable(bench_scale ${CMAKE_CURRENT_LIST_DIR}/bench_scale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_client.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_client.h)
target_link_libraries(bench_scale PRIVATE test_support wire benchmark::benchmark)
