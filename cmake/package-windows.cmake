# The Windows zip, for a user who unpacks it and runs the tool in its
# folder: retextor.exe with an example retextor.ini beside it, as the tool
# looks for its settings there, an example pair to run it on, README.txt
# that says how, the full README with the pages it links, the report's
# schema and the license. The text files get CR LF
# line ends, as Windows editors expect them. check-windows-zip.cmake then
# opens the zip and checks that it holds them all.
set(package ${PROJECT_BINARY_DIR}/package)
set(texts examples/retextor.ini examples/source.xml examples/destination.xml
          packaging/windows/README.txt README.md LICENSE doc/report.schema.json doc/log.md)
set(zip_files retextor.exe)
foreach(text ${texts})
  get_filename_component(name ${text} NAME)
  if(name STREQUAL "LICENSE")
    set(name LICENSE.txt)
  endif()
  # The pages that the README links keep their folder.
  if(text MATCHES "^doc/.*\\.md$")
    set(name doc/${name})
  endif()
  get_filename_component(folder ${name} DIRECTORY)
  configure_file(${PROJECT_SOURCE_DIR}/${text} ${package}/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${package}/${name} DESTINATION ./${folder})
  list(APPEND zip_files ${name})
endforeach()
install(TARGETS retextor RUNTIME DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME retextor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_RETEXTOR_ZIP_FILES ${zip_files})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/check-windows-zip.cmake)
include(CPack)
