# Run by cpack after it has installed the package's files into its staging folder: Debian keeps
# the programs of a game in /usr/games, so they move there from the binary directory. The data
# set is found from the program's own place as ../share/meridoka either way.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
file(GLOB programs "${usr}/bin/*")
file(MAKE_DIRECTORY "${usr}/games")
foreach(program ${programs})
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${usr}/games/${name}")
  # Stripped as Debian strips: the compilers' notes go too.
  execute_process(COMMAND "${CPACK_MERIDOKA_STRIP}" --remove-section=.comment
                          --remove-section=.note "${usr}/games/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${name}")
  endif()
endforeach()
file(REMOVE_RECURSE "${usr}/bin")
# The game's helper programs (the ranking server's checker) stay where they are, stripped alike.
file(GLOB helpers "${usr}/libexec/meridoka/*")
foreach(helper ${helpers})
  execute_process(COMMAND "${CPACK_MERIDOKA_STRIP}" --remove-section=.comment
                          --remove-section=.note "${helper}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${helper}")
  endif()
endforeach()
