# A small call's round trip through a real planning-server against a raw loopback ping-pong.
add_executable(bench_roundtrip ${CMAKE_CURRENT_LIST_DIR}/bench_roundtrip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bench_client.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_client.h)
target_link_libraries(bench_roundtrip PRIVATE wire benchmark::benchmark Qt6::Core)
target_compile_definitions(bench_roundtrip PRIVATE PLANNING_SERVER_BIN="$<TARGET_FILE:planning-server>")
add_dependencies(bench_roundtrip planning-server)
