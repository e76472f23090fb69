# The core stays without widgets: none of its files includes a widget-side header, and
# planning-call, which links only the core, loads no Qt Widgets, Gui or DBus.
add_test(NAME check_core_includes
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_core_includes.sh ${CMAKE_SOURCE_DIR}/src ${PLANNING_QT_HEADERS}
          "$<TARGET_PROPERTY:host_core,SOURCES>"
  COMMAND_EXPAND_LISTS)

add_test(NAME check_call_libraries
  COMMAND sh -c "ldd \"$0\" && ! ldd \"$0\" | grep -E 'libQt6(Widgets|Gui|DBus)'" $<TARGET_FILE:planning-call>)
