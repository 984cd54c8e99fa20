# The files of the Windows zip, for cmake/package-windows.cmake, which
# makes it, and for the tests, which check that every file its README.txt
# lists is among them: the text files by their paths in the sources
# (retextor_zip_texts), and every file by its name in the zip's folder
# (retextor_zip_names, retextor.exe first).
set(retextor_zip_texts examples/retextor.ini examples/source.xml examples/destination.xml
    packaging/windows/README.txt README.md LICENSE doc/report.schema.json doc/log.md
    doc/development.md)

# The name in the zip's folder of the text file at path text, into out:
# LICENSE as LICENSE.txt, the pages that the README links in their folder
# doc/, the rest by their file names.
function(retextor_zip_name text out)
  get_filename_component(name ${text} NAME)
  if(name STREQUAL "LICENSE")
    set(name LICENSE.txt)
  elseif(text MATCHES "^doc/.*\\.md$")
    set(name doc/${name})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(retextor_zip_names retextor.exe)
foreach(text ${retextor_zip_texts})
  retextor_zip_name(${text} name)
  list(APPEND retextor_zip_names ${name})
endforeach()
