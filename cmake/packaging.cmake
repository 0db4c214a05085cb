# The Debian package: the program and server.js together in /usr/lib/zelvarion (the program
# looks for server.js beside its real path), the command /usr/bin/zelvarion as a link to it,
# the menu entry and the icon. `make package` builds it with CPack.
include(GNUInstallDirs)

set(ZELVARION_PROGRAM_FOLDER lib/zelvarion)
install(TARGETS zelvarion RUNTIME DESTINATION ${ZELVARION_PROGRAM_FOLDER})
install(FILES ${PROJECT_SOURCE_DIR}/timing-server/server.js DESTINATION ${ZELVARION_PROGRAM_FOLDER})
install(TARGETS zelvarion-page-channel LIBRARY DESTINATION ${ZELVARION_PROGRAM_FOLDER}/web-process)
install(CODE [[
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
    file(CREATE_LINK ../lib/zelvarion/zelvarion "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/zelvarion"
         SYMBOLIC)
]])
install(FILES ${PROJECT_SOURCE_DIR}/resources/zelvarion.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon-256.png
        DESTINATION share/icons/hicolor/256x256/apps RENAME zelvarion.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME zelvarion.svg)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/zelvarion)

# Debian keeps manual pages and the changelog compressed, without a time stamp.
set(compressed_docs "")
foreach(doc zelvarion.1 changelog)
    set(compressed ${PROJECT_BINARY_DIR}/packaging/${doc}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
        COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/${doc} ${compressed}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${doc}
        VERBATIM)
    list(APPEND compressed_docs ${compressed})
endforeach()
add_custom_target(zelvarion_package_docs ALL DEPENDS ${compressed_docs})
install(FILES ${PROJECT_BINARY_DIR}/packaging/zelvarion.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/zelvarion)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvarion)
set(CPACK_PACKAGE_VENDOR "Zelvarion")
set(CPACK_PACKAGE_CONTACT "Zelvarion team <team@zelvarion.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop shell of the Zelvarion race-timing application")
set(CPACK_PACKAGE_DESCRIPTION "Zelvarion makes sure the local timing server runs, starting it \
when nobody\nanswers, and shows its user interface in one native window with an embedded\nweb view.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (the web view's among them) are read off the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "nodejs")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
