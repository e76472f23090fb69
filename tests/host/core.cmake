# The core stays without widgets: none of its files includes a widget-side header, and
# planning-call, which links only the core, loads no Qt Widgets, Gui or DBus.
get_target_property(_qt_core_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
foreach(_dir IN LISTS _qt_core_dirs)
  if(_dir MATCHES "/QtCore$")
    get_filename_component(PLANNING_QT_HEADERS ${_dir} DIRECTORY)
  endif()
endforeach()
if(NOT PLANNING_QT_HEADERS)
  message(FATAL_ERROR "Qt Core's include folder not found: the core's include check needs it")
endif()
add_test(NAME check_core_includes
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_core_includes.sh ${CMAKE_SOURCE_DIR}/src ${PLANNING_QT_HEADERS}
          "$<TARGET_PROPERTY:host_core,SOURCES>"
  COMMAND_EXPAND_LISTS)

add_test(NAME check_call_libraries
  COMMAND sh -c "ldd \"$0\" && ! ldd \"$0\" | grep -E 'libQt6(Widgets|Gui|DBus)'" $<TARGET_FILE:planning-call>)
