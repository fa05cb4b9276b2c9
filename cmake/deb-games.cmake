# Run by cpack after it has installed the packages' files into their staging folders (one a
# package, game/ and server/): Debian keeps the programs of a game in /usr/games, so they move
# there from the binary directory. The data set and the server's checker are found from the
# program's own place as ../share/meridoka and ../libexec/meridoka either way.
# Stripped as Debian strips: the compilers' notes go too.
function(strip_as_debian_does file)
  execute_process(COMMAND "${CPACK_MERIDOKA_STRIP}" --remove-section=.comment
                          --remove-section=.note "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${file}")
  endif()
endfunction()
file(GLOB stages LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr")
foreach(usr ${stages})
  file(GLOB programs "${usr}/bin/*")
  if(programs)
    file(MAKE_DIRECTORY "${usr}/games")
  endif()
  foreach(program ${programs})
    get_filename_component(name "${program}" NAME)
    file(RENAME "${program}" "${usr}/games/${name}")
    strip_as_debian_does("${usr}/games/${name}")
  endforeach()
  file(REMOVE_RECURSE "${usr}/bin")
  # The game's helper programs (the ranking server's checker) stay where they are, stripped alike.
  file(GLOB helpers "${usr}/libexec/meridoka/*")
  foreach(helper ${helpers})
    strip_as_debian_does("${helper}")
  endforeach()
endforeach()
