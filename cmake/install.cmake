# Installing the game (cmake --install, relocatable) and packaging it (cpack -G DEB): the
# programs, the default data set, the desktop entry, the AppStream metainfo, the hicolor icons
# made from data/meridoka-icon.txt (the window shows the same icon), the screenshots the
# metainfo shows, the manual pages and the package's documents. Included at the end of the top CMakeLists.
include(GNUInstallDirs)
# Two packages: the game's (component game, every rule that names none) and the ranking
# server's (component server).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)

set(MERIDOKA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/meridoka)
set(MERIDOKA_ID io.github.meridoka.meridoka)

# The installed program finds its data set from its own place, so a DESTDIR or --prefix install
# works without rebuilding.
file(RELATIVE_PATH MERIDOKA_DATA_FROM_PROGRAM
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${MERIDOKA_INSTALL_DATADIR})
target_compile_definitions(meridoka_core PRIVATE
  MERIDOKA_DATA_FROM_PROGRAM="${MERIDOKA_DATA_FROM_PROGRAM}")

# The icon: PNGs at every size and the window's copy, made at build time.
set(MERIDOKA_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(MERIDOKA_ICON_HEADER ${CMAKE_BINARY_DIR}/generated/meridoka_icon.h)
set(MERIDOKA_ICON_SOURCE ${PROJECT_SOURCE_DIR}/data/meridoka-icon.txt)
set(MERIDOKA_ICON_SIZES 16 32 48 64 128 256)
set(MERIDOKA_ICON_PNGS)
foreach(size ${MERIDOKA_ICON_SIZES})
  list(APPEND MERIDOKA_ICON_PNGS ${MERIDOKA_ICON_DIR}/${size}x${size}/apps/meridoka.png)
endforeach()
target_link_libraries(icongen PRIVATE PkgConfig::PNG)
add_custom_command(OUTPUT ${MERIDOKA_ICON_PNGS} ${MERIDOKA_ICON_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND icongen ${MERIDOKA_ICON_SOURCE} ${MERIDOKA_ICON_DIR} ${MERIDOKA_ICON_HEADER}
  DEPENDS icongen ${MERIDOKA_ICON_SOURCE} VERBATIM)
add_custom_target(icons ALL DEPENDS ${MERIDOKA_ICON_PNGS} ${MERIDOKA_ICON_HEADER})

# The manual pages, with the game's version filled in, compressed as Debian keeps them.
set(MERIDOKA_MAN_PAGES)
set(MERIDOKA_PAGES meridoka.6 scorecmp.6 meridoka-headless.6)
if(TARGET meridoka-server)
  list(APPEND MERIDOKA_PAGES meridoka-server.6)
endif()
set(MERIDOKA_GAME_MAN_PAGES)
foreach(page ${MERIDOKA_PAGES})
  configure_file(${PROJECT_SOURCE_DIR}/dist/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/man/${page}
            ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
  list(APPEND MERIDOKA_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  if(NOT page STREQUAL "meridoka-server.6")
    list(APPEND MERIDOKA_GAME_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
  endif()
endforeach()

# The metainfo's screenshots, taken by the scripted machine from the default data set.
set(MERIDOKA_SCREENSHOTS)
foreach(shot title scores game)
  list(APPEND MERIDOKA_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/${shot}.png)
endforeach()
add_custom_command(OUTPUT ${MERIDOKA_SCREENSHOTS}
  COMMAND ${CMAKE_COMMAND} -DHEADLESS=$<TARGET_FILE:meridoka-headless>
          "-DDATA=${MERIDOKA_DATA_FILES}" -DOUT=${CMAKE_BINARY_DIR}/screenshots
          -P ${PROJECT_SOURCE_DIR}/cmake/screenshots.cmake
  DEPENDS meridoka-headless default_data ${MERIDOKA_DATA_FILES}
          ${PROJECT_SOURCE_DIR}/cmake/screenshots.cmake VERBATIM)
add_custom_target(screenshots ALL DEPENDS ${MERIDOKA_SCREENSHOTS})

# The Debian change log and the metainfo, with the versions of the top CMakeLists.
# The package's version is the game's with this edition's after it.
set(MERIDOKA_PACKAGE_VERSION "${MERIDOKA_GAME_VERSION}+${PROJECT_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/dist/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/dist/${MERIDOKA_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/doc/${MERIDOKA_ID}.metainfo.xml @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_BINARY_DIR}/doc/changelog
          ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog VERBATIM)
add_custom_target(install_documents ALL DEPENDS ${MERIDOKA_MAN_PAGES} ${CMAKE_BINARY_DIR}/doc/changelog.gz)

if(TARGET meridoka)
  # The window host's library holds the desktop pieces (the window's icon, --version).
  target_sources(meridoka_sdl_host PRIVATE ${MERIDOKA_ICON_HEADER})
  target_include_directories(meridoka_sdl_host PRIVATE ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(meridoka_sdl_host PRIVATE MERIDOKA_PORT_VERSION="${PROJECT_VERSION}")
  install(TARGETS meridoka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
target_compile_definitions(scorecmp PRIVATE MERIDOKA_PORT_VERSION="${PROJECT_VERSION}")
target_compile_definitions(meridoka-headless PRIVATE MERIDOKA_PORT_VERSION="${PROJECT_VERSION}")
install(TARGETS scorecmp meridoka-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MERIDOKA_DATA_FILES} DESTINATION ${MERIDOKA_INSTALL_DATADIR})
# The ranking server, and its checker among the helper programs, where the server finds it (and
# the default data set) from its own place; its manual page, its service unit and the nginx
# site that puts it on the internet.
if(TARGET meridoka-server)
  set(MERIDOKA_INSTALL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/meridoka)
  file(RELATIVE_PATH MERIDOKA_CHECKER_FROM_PROGRAM
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${MERIDOKA_INSTALL_LIBEXECDIR})
  target_compile_definitions(meridoka-server PRIVATE
    MERIDOKA_DATA_FROM_PROGRAM="${MERIDOKA_DATA_FROM_PROGRAM}"
    MERIDOKA_CHECKER_FROM_PROGRAM="${MERIDOKA_CHECKER_FROM_PROGRAM}"
    MERIDOKA_PORT_VERSION="${PROJECT_VERSION}")
  install(TARGETS meridoka-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  install(TARGETS meridoka-server-check RUNTIME DESTINATION ${MERIDOKA_INSTALL_LIBEXECDIR} COMPONENT server)
  install(FILES ${CMAKE_BINARY_DIR}/man/meridoka-server.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
    COMPONENT server)
  install(FILES dist/meridoka-server.service DESTINATION lib/systemd/system COMPONENT server)
  install(FILES dist/nginx/meridoka-server.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}-server/examples
    RENAME nginx-meridoka-server.conf COMPONENT server)
  install(FILES dist/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/meridoka-server COMPONENT server)
  install(FILES dist/lintian-overrides-server DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME meridoka-server COMPONENT server)
endif()
install(FILES dist/meridoka.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/doc/${MERIDOKA_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${MERIDOKA_SCREENSHOTS} DESTINATION ${MERIDOKA_INSTALL_DATADIR}/screenshots)
install(DIRECTORY ${MERIDOKA_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${MERIDOKA_GAME_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES dist/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES dist/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME meridoka)

# cpack -G DEB: Debian packages for /usr, their library dependencies found by dpkg-shlibdeps:
# meridoka, and meridoka-server in a build with the server.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game)
if(TARGET meridoka-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_GAME_PACKAGE_NAME meridoka)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME meridoka-server)
set(CPACK_PACKAGE_NAME meridoka)
set(CPACK_PACKAGE_VERSION ${MERIDOKA_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "meridoka developers")
set(CPACK_PACKAGE_CONTACT "meridoka developers <meridoka@users.noreply.github.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_MERIDOKA_STRIP ${CMAKE_STRIP})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS unifont)
# The server replays with the game's own data set, which the game's package holds.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "meridoka (= ${MERIDOKA_PACKAGE_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "nginx, postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description under the summary; CPack indents its lines as Debian asks.
set(CPACK_COMPONENT_GAME_DESCRIPTION "falling-block puzzle game of same-coloured groups
Blocks of up to five by five cells fall into a walled well. Same-coloured
groups that touch clear once they reach a configured size, the cells above
fall into the gaps and new groups clear in chains for bonus points. The
level rises with the score and lets larger blocks come.

This is version ${MERIDOKA_GAME_VERSION} of a game from a 1990s Japanese personal computer,
brought to Linux with its own small machine layer. It comes with scorecmp,
which merges score files.")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "shared ranking server for meridoka that replays every result
A ranking for players anywhere in which every row is a game that was played:
the server replays each recording it is sent with the game's own engine, in a
child process under limits of its own, and ranks it only when the replay
reaches the score it claims. Results live in SQLite or PostgreSQL. It comes
with a systemd unit and an example nginx site for TLS.")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb-games.cmake)
include(CPack)
