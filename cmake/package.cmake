# The Debian package (`make deb`, `cpack -G DEB`): svcprog_VERSION_ARCH.deb
# with the programs, the spool files, the manual pages, and the README and
# the copyright file in /usr/share/doc/svcprog/.  Installed under /usr; the
# programs find each other and the spool files from their own directory, so
# the prefix is free.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME svcprog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "field service for the Vireon TINTA 7410 and 9600 colour inkjet printers")
set(CPACK_PACKAGE_DESCRIPTION
    "svcprog is the full-screen service program for two colour inkjet printers
on a PC parallel port: destination setup, head adjustments with check
patterns, head IDs, cleaning, ink charge, the waste-ink counter, sensor
checks and test pages.  pxsend sends spool files to the port, and vprinter
inspects the virtual printer that stands in for a real one.")
set(CPACK_PACKAGE_CONTACT "svcprog developers <svcprog@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # svcprog_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # Depends: from dpkg-shlibdeps
# Only what ships: the tests install nothing.
include(CPack)
