# The Windows zip, for a user who unpacks it and runs the tool in its
# folder: retextor.exe with an example retextor.ini beside it, as the tool
# looks for its settings there, an example pair to run it on, README.txt
# that says how, the full README with the pages it links, the report's
# schema and the license (cmake/windows-zip-files.cmake lists them). The
# text files get CR LF line ends, as Windows editors expect them.
# check-windows-zip.cmake then opens the zip and checks that it holds them
# all.
set(package ${PROJECT_BINARY_DIR}/package)
include(${PROJECT_SOURCE_DIR}/cmake/windows-zip-files.cmake)
foreach(text ${retextor_zip_texts})
  retextor_zip_name(${text} name)
  get_filename_component(folder ${name} DIRECTORY)
  configure_file(${PROJECT_SOURCE_DIR}/${text} ${package}/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${package}/${name} DESTINATION ./${folder})
endforeach()
install(TARGETS retextor RUNTIME DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME retextor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_RETEXTOR_ZIP_FILES ${retextor_zip_names})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/check-windows-zip.cmake)
include(CPack)
