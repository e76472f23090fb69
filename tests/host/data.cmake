# Client data sets, the grid model and the scripted dialogs service. The first two need only
# the core.
planning_add_test(tst_clientdataset SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_clientdataset.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/approval_rows.h LIBS host_core)
planning_add_test(tst_datasettablemodel SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_datasettablemodel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/approval_rows.h LIBS host_core)
planning_add_test(tst_scripteddialogs SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_scripteddialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/approval_rows.h LIBS host scripted_dialogs)
