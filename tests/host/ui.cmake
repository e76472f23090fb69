# Host widgets and the visible services, offscreen with real Qt dialogs.
foreach(unit qtdialogs dateeditplus btnpesquisa focusscope datagrid adoibquery basescreens)
  planning_add_test(tst_${unit}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_${unit}.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/modal_answer.h ${CMAKE_CURRENT_SOURCE_DIR}/modal_answer.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/approval_rows.h
    LIBS host scripted_dialogs)
endforeach()
