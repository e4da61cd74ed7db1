# The Debian package "quarzelsrv" (make deb): the server, the database tool
# and the schema scripts, the service's home with its INI files, and the
# systemd unit. Package with
#   cpack --config <build>/CPackConfig.cmake -B <output dir>
# after building; nothing of the demo installation is packed.

set(QUARZEL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUARZEL_PACKAGE_MAINTAINER "QuarzelSrv maintainers <quarzelsrv@localhost>"
  CACHE STRING "Maintainer field of the Debian package")

# Destinations are paths from the root of the installed system.
install(TARGETS QuarzelSrv RUNTIME DESTINATION usr/sbin)
# Creates databases from schema scripts; an operator's tool, not on PATH.
install(TARGETS quarzel-dbinit RUNTIME DESTINATION usr/lib/quarzelsrv)
file(GLOB QUARZEL_SCHEMA_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/db/schema/*.sql)
install(FILES ${QUARZEL_SCHEMA_SCRIPTS} DESTINATION usr/share/quarzelsrv/schema
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${QUARZEL_PACKAGING_DIR}/quarzelsrv.service DESTINATION lib/systemd/system
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The home directory: its folders (the maintainer scripts give them to the
# service's user) and qpdf/qpdf, the program the /QPdf merge runs, here
# Debian's qpdf.
set(QUARZEL_HOME_STAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging/home/quarzelsrv)
foreach(folder db logs scan report qpdf)
  file(MAKE_DIRECTORY ${QUARZEL_HOME_STAGE}/${folder})
endforeach()
file(CREATE_LINK /usr/bin/qpdf ${QUARZEL_HOME_STAGE}/qpdf/qpdf SYMBOLIC)
install(DIRECTORY ${QUARZEL_HOME_STAGE} DESTINATION var/lib
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
# The INI files hold the database password: never world-readable.
install(FILES ${QUARZEL_PACKAGING_DIR}/ParametriQuarzelFerrant.ini ${QUARZEL_PACKAGING_DIR}/ParametriQuarzelDovrel.ini
  DESTINATION var/lib/quarzelsrv PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarzelsrv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)  # the install rules' destinations start at /
# Folders the install rules do not name (usr/, var/lib/, ...) as a system has them.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_CONTACT "${QUARZEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARZEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "JSON-over-HTTP server for warehouse barcode terminals and the back office")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QuarzelSrv answers the handheld barcode terminals and the back office of a
warehouse: check-in, positioning, control and loading of parcels and
pallets, shipments with their carriers' labels, label printing and PDF
merges, on the companies' Firebird databases (embedded or on a Firebird
server).

It runs as the systemd service quarzelsrv under its own user, with its
settings and databases in /var/lib/quarzelsrv.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the executables link come from dpkg-shlibdeps; what is loaded or
# run later it cannot see: the embedded Firebird engine (a plugin of the
# client library), the qpdf program and adduser for the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "firebird3.0-server-core, qpdf, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${QUARZEL_PACKAGING_DIR}/conffiles ${QUARZEL_PACKAGING_DIR}/postinst
  ${QUARZEL_PACKAGING_DIR}/prerm ${QUARZEL_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The sanitizer build keeps its symbols for readable reports.
if(NOT QUARZEL_SANITIZE)
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
