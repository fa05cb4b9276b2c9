# Run by cpack after it has installed the package's files into its staging folder: Debian keeps
# the programs of a game in /usr/games, so they move there from the binary directory. The data
# set is found from the program's own place as ../share/meridoka either way.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
file(GLOB programs "${usr}/bin/*")
file(MAKE_DIRECTORY "${usr}/games")
# Stripped as Debian strips: the compilers' notes go too.
function(strip_as_debian_does file)
  execute_process(COMMAND "${CPACK_MERIDOKA_STRIP}" --remove-section=.comment
                          --remove-section=.note "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${file}")
  endif()
endfunction()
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
