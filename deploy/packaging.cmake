# Installation layout and the Debian packages (cpack -G DEB, or ./dev package):
#   planning-common  the report definitions (/usr/share/planning/reports) and the host
#                    framework's core library (/usr/lib/planning/framework), which planning-call and
#                    the host both load
#   planning-server  planning-server and planning-call, the systemd unit, /etc/planning/server.ini,
#                    the logrotate snippet and the data folder /var/lib/planning
#   planning-host    planning-host, the host framework, the screen modules
#                    (/usr/lib/planning/modules), a desktop entry and its icon
# The programs find their libraries, modules and report definitions relative to themselves, so
# an extracted package runs from any folder (the package test runs it so).

if(NOT PLANNING_PACKAGE_MAINTAINER)
  set(PLANNING_PACKAGE_MAINTAINER "Menu planning maintainers <maintainers@planning.example.com>")
endif()
set(PLANNING_PACKAGE_VERSION "${PROJECT_VERSION}")
# the host framework's private libraries one level below /usr/lib/planning: CPack adds ldconfig
# calls for libraries right in a folder of /usr/lib, which the linker never searches here
set(PLANNING_LIBDIR lib/planning/framework)
set(PLANNING_MODULEDIR lib/planning/modules)

set_target_properties(planning-call planning-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${PLANNING_LIBDIR}")
set_target_properties(host PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(PKG_PLA07600 PKG_PLA00113 PROPERTIES INSTALL_RPATH "$ORIGIN/../framework")

set(_library_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS planning-server planning-call RUNTIME DESTINATION bin COMPONENT server)
install(TARGETS host_core LIBRARY DESTINATION ${PLANNING_LIBDIR} PERMISSIONS ${_library_mode} COMPONENT common)
file(GLOB _reports CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/reports/*.QR2)
install(FILES ${_reports} DESTINATION share/planning/reports COMPONENT common)
install(TARGETS planning-host RUNTIME DESTINATION bin COMPONENT host)
install(TARGETS host LIBRARY DESTINATION ${PLANNING_LIBDIR} PERMISSIONS ${_library_mode} COMPONENT host)
install(TARGETS PKG_PLA07600 PKG_PLA00113 LIBRARY DESTINATION ${PLANNING_MODULEDIR} PERMISSIONS ${_library_mode}
        COMPONENT host)

set(_deploy ${CMAKE_CURRENT_LIST_DIR})
# The settings may hold passwords: root's, readable by the planning group (set on install).
install(FILES ${_deploy}/server.ini DESTINATION /etc/planning PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
        COMPONENT server)
install(FILES ${_deploy}/planning-server.logrotate DESTINATION /etc/logrotate.d RENAME planning-server
        COMPONENT server)
install(FILES ${_deploy}/planning-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(DIRECTORY DESTINATION /var/lib/planning
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE COMPONENT server)
install(FILES ${_deploy}/planning-host.desktop DESTINATION share/applications COMPONENT host)
install(FILES ${_deploy}/planning-host.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT host)

# Each package's copyright and changelog, and the manual pages, compressed as Debian wants.
string(TIMESTAMP PLANNING_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${_deploy}/debian/changelog.in ${_docs}/changelog @ONLY)
set(_gzipped)
foreach(_pair "changelog;${_docs}/changelog" "planning-server.1;${_deploy}/man/planning-server.1"
              "planning-call.1;${_deploy}/man/planning-call.1" "planning-host.1;${_deploy}/man/planning-host.1"
              "operations.md;${CMAKE_SOURCE_DIR}/docs/operations.md")
  list(GET _pair 0 _name)
  list(GET _pair 1 _source)
  add_custom_command(OUTPUT ${_docs}/${_name}.gz
    COMMAND gzip -9nc ${_source} > ${_docs}/${_name}.gz
    DEPENDS ${_source} VERBATIM)
  list(APPEND _gzipped ${_docs}/${_name}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${_gzipped})
foreach(_component common server host)
  install(FILES ${_deploy}/debian/copyright ${_docs}/changelog.gz DESTINATION share/doc/planning-${_component}
          COMPONENT ${_component})
endforeach()
install(FILES ${_docs}/operations.md.gz DESTINATION share/doc/planning-server COMPONENT server)
install(FILES ${_docs}/planning-server.1.gz ${_docs}/planning-call.1.gz DESTINATION share/man/man1 COMPONENT server)
install(FILES ${_docs}/planning-host.1.gz DESTINATION share/man/man1 COMPONENT host)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME planning)
set(CPACK_PACKAGE_VERSION ${PLANNING_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${PLANNING_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common server host)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# library dependencies from dpkg-shlibdeps; the project's own libraries come from planning-common
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_SERVER_DEPENDS common)
set(CPACK_COMPONENT_HOST_DEPENDS common)
set(CPACK_DEBIAN_COMMON_PACKAGE_NAME planning-common)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME planning-server)
set(CPACK_DEBIAN_HOST_PACKAGE_NAME planning-host)
# the database drivers are plug-ins, which dpkg-shlibdeps cannot see
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_HOST_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "logrotate")
# pg_dump, for the copy taken before migrating a PostgreSQL database
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql, postgresql-client")
set(CPACK_COMPONENT_COMMON_DESCRIPTION "menu planning system - shared files
The report definitions and the core library of the host framework, shared
by the application server's command-line client and by the desktop host.")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "menu planning system - application server
The application server of the menu planning system for institutional food
service, with its command-line client and a systemd service. It keeps the
menus, their approvals and their costs in SQLite or PostgreSQL and serves the
branches' desktop hosts.")
set(CPACK_COMPONENT_HOST_DESCRIPTION "menu planning system - desktop host
The desktop program of the menu planning system for institutional food
service: the operator logs in to the application server and works in the
screen modules it loads, such as the branches' menu approval.")
foreach(_script postinst prerm postrm)
  configure_file(${_deploy}/debian/server.${_script} ${CMAKE_BINARY_DIR}/package-control/${_script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${_deploy}/debian/server.conffiles ${CMAKE_BINARY_DIR}/package-control/conffiles COPYONLY)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/package-control/postinst;${CMAKE_BINARY_DIR}/package-control/prerm;${CMAKE_BINARY_DIR}/package-control/postrm;${CMAKE_BINARY_DIR}/package-control/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
configure_file(${_deploy}/package_version.cmake.in ${CMAKE_BINARY_DIR}/package-version.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package-version.cmake)
include(CPack)
