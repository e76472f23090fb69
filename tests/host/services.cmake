# Host services, the server connection and planning-call: the core (the connection's test
# scripts the password prompt with the tests' scripted dialogs).
planning_add_test(tst_services SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_services.cpp LIBS host_core)

if(TARGET planning-server)
  planning_add_test(tst_netconnection
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_netconnection.cpp
    LIBS host_core host test_support scripted_dialogs)

  # the database module through the server, for a workstation without the database
  planning_add_test(tst_dbgeral_server
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_dbgeral_server.cpp
    LIBS host_core test_support)

  planning_add_test(tst_call SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_call.cpp LIBS call_support test_support)
  target_compile_definitions(tst_call PRIVATE PLANNING_CALL_BIN="$<TARGET_FILE:planning-call>")
  add_dependencies(tst_call planning-call)
else()
  message(STATUS "planning-server is not built: tst_netconnection and tst_call left out")
endif()
