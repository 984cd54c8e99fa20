# Run by CPack on the files it has installed for a package, before it packs
# them (CPACK_PRE_BUILD_SCRIPTS). The binary is stripped as Debian strips
# its packages' programs, of its symbols and of the compiler's notes; the
# manual page is compressed as Debian wants it; and the Debian package gets
# its changelog, its copyright file and the lintian tags that do not apply
# to it. gzip -9n stores no name and no time, so that the same files give
# the same bytes.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_RETEXTOR_DOCDIR}")
set(debian "${CPACK_RETEXTOR_DEBIAN_FILES}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not ${what}")
  endif()
endfunction()

# Copies file into dir, readable by everyone.
function(add_file file dir)
  file(COPY "${file}" DESTINATION "${dir}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
endfunction()

set(tool "${root}/${CPACK_RETEXTOR_BINDIR}/retextor")
run("strip ${tool}" "${CPACK_RETEXTOR_STRIP}" --remove-section=.comment --remove-section=.note
    "${tool}")
run("compress the manual page" "${CPACK_RETEXTOR_GZIP}" -9nf
    "${root}/${CPACK_RETEXTOR_MANDIR}/man1/retextor.1")
if(CPACK_GENERATOR STREQUAL "DEB")
  add_file("${debian}/changelog.Debian" "${doc}")
  run("compress the changelog" "${CPACK_RETEXTOR_GZIP}" -9nf "${doc}/changelog.Debian")
  add_file("${debian}/copyright" "${doc}")
  add_file("${debian}/overrides/retextor" "${CPACK_TEMPORARY_DIRECTORY}/usr/share/lintian/overrides")
endif()
