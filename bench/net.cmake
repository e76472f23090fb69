# A small call's round trip through a real planning-server against a raw loopback ping-pong.
add_executable(bench_roundtrip ${CMAKE_CURRENT_LIST_DIR}/bench_roundtrip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_client.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_client.h)
target_link_libraries(bench_roundtrip PRIVATE test_support wire benchmark::benchmark Qt6::Core)
