# The Windows zip: retextor.exe with an example retextor.ini beside it, as
# the tool looks for its settings there, and the README; the text files with
# CR LF line ends, as Windows editors expect them.
configure_file(${PROJECT_SOURCE_DIR}/examples/retextor.ini ${PROJECT_BINARY_DIR}/package/retextor.ini
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/package/README.md @ONLY
               NEWLINE_STYLE CRLF)
install(TARGETS retextor RUNTIME DESTINATION .)
install(FILES ${PROJECT_BINARY_DIR}/package/retextor.ini ${PROJECT_BINARY_DIR}/package/README.md
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME retextor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
include(CPack)
