# Run by cpack after it has installed the package's files into its staging folder: Debian keeps
# the programs of a game in /usr/games, so they move there from the binary directory. The data
# set is found from the program's own place as ../share/meridoka either way.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
file(GLOB programs "${usr}/bin/*")
file(MAKE_DIRECTORY "${usr}/games")
foreach(program ${programs})
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${usr}/games/${name}")
endforeach()
file(REMOVE_RECURSE "${usr}/bin")
