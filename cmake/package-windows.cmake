# The Windows zip, for a user who unpacks it and runs the tool in its
# folder: retextor.exe with an example retextor.ini beside it, as the tool
# looks for its settings there, an example pair to run it on, README.txt
# that says how, the full README and the license. The text files get CR LF
# line ends, as Windows editors expect them. check-windows-zip.cmake then
# opens the zip and checks that it holds them all.
set(package ${PROJECT_BINARY_DIR}/package)
set(texts examples/retextor.ini examples/source.xml examples/destination.xml
          packaging/windows/README.txt README.md LICENSE)
set(zip_files retextor.exe)
foreach(text ${texts})
  get_filename_component(name ${text} NAME)
  if(name STREQUAL "LICENSE")
    set(name LICENSE.txt)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/${text} ${package}/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${package}/${name} DESTINATION .)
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
