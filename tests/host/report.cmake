# The report pack: definitions, layout, PDF (read back with pdftotext), CSV and .xlsx.
planning_add_test(tst_reportpack SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_reportpack.cpp
                  ${CMAKE_CURRENT_SOURCE_DIR}/report_readback.h LIBS host)
