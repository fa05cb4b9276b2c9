# The page: the game compiled to WebAssembly by Emscripten (emcmake cmake ...), built into a
# folder of static files, page/ in the build folder: index.html, the page's script and styles,
# meridoka.js, meridoka.wasm and meridoka.data (the default data set, the glyphs and the
# character table, preloaded into the page's file system). The libraries it links are the
# window's (cmake/libraries.cmake).
#
# The data set's binary files are made by the programs of tools/, which run on the build
# machine: MERIDOKA_DATA_DIR names the bin/ folder of a native build that holds the data set.
set(MERIDOKA_DATA_DIR "" CACHE PATH "The default data set (the bin/ folder of a native build)")
set(MERIDOKA_UNIFONT_HEX /usr/share/unifont/unifont_jp.hex CACHE FILEPATH "Unifont's Japanese hex file")
if(NOT EXISTS "${MERIDOKA_DATA_DIR}/meridoka.cfg" OR NOT EXISTS "${MERIDOKA_DATA_DIR}/meridoka.fnt")
  message(FATAL_ERROR "MERIDOKA_DATA_DIR must name a folder with the built data set "
    "(build/bin after `ninja -C build default_data`), not '${MERIDOKA_DATA_DIR}'")
endif()
if(NOT EXISTS "${MERIDOKA_UNIFONT_HEX}")
  message(FATAL_ERROR "no Unifont hex file at ${MERIDOKA_UNIFONT_HEX} (Debian's unifont package)")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(WEB_DIR ${PROJECT_SOURCE_DIR}/src/platform/web)
set(PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(PAGE_SHARE ${MERIDOKA_PAGE_SHARE})

# What the page's file system holds from the start.
set(STAGE ${CMAKE_BINARY_DIR}/stage)
set(DATA_NAMES meridoka.cfg meridoka.blk meridoka.chr marked.chr meridoka.efs meridoka.pnc
  meridoka.fnt meridoka.g1 meridoka.b1 meridoka.r1)
set(STAGED)
foreach(name ${DATA_NAMES})
  add_custom_command(OUTPUT ${STAGE}/meridoka/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${MERIDOKA_DATA_DIR}/${name} ${STAGE}/meridoka/${name}
    DEPENDS ${MERIDOKA_DATA_DIR}/${name} VERBATIM)
  list(APPEND STAGED ${STAGE}/meridoka/${name})
endforeach()
add_custom_command(OUTPUT ${STAGE}/meridoka-page/cp932.map ${STAGE}/meridoka-page/glyphs.hex
  COMMAND ${Python3_EXECUTABLE} ${WEB_DIR}/page_files.py ${MERIDOKA_UNIFONT_HEX} ${STAGE}/meridoka-page
  DEPENDS ${WEB_DIR}/page_files.py ${MERIDOKA_UNIFONT_HEX} VERBATIM)
list(APPEND STAGED ${STAGE}/meridoka-page/cp932.map ${STAGE}/meridoka-page/glyphs.hex)
add_custom_target(page_data DEPENDS ${STAGED})

file(GLOB WEB_SOURCES CONFIGURE_DEPENDS ${WEB_DIR}/*.cpp)
add_executable(meridoka_page ${WEB_SOURCES})
add_dependencies(meridoka_page page_data)
target_link_libraries(meridoka_page PRIVATE meridoka_replay)
set_target_properties(meridoka_page PROPERTIES OUTPUT_NAME meridoka SUFFIX ".js"
  RUNTIME_OUTPUT_DIRECTORY ${PAGE_DIR})
# Every function that may reach a wait is made able to give the browser its turn (Asyncify). The
# same program runs the ghost in a Web Worker (ghost.js).
set(ASYNC_IMPORTS "['meridoka_web_sleep']")
target_link_options(meridoka_page PRIVATE
  -sASYNCIFY -sASYNCIFY_IMPORTS=${ASYNC_IMPORTS} -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=1048576
  -sENVIRONMENT=web,worker -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXPORTED_FUNCTIONS=['_main','_malloc','_free']
  -sEXPORTED_RUNTIME_METHODS=['FS','UTF8ToString','stringToUTF8','lengthBytesUTF8']
  --js-library ${WEB_DIR}/library.js --pre-js ${WEB_DIR}/pre.js
  --preload-file ${STAGE}@${PAGE_SHARE})
set_property(TARGET meridoka_page APPEND PROPERTY LINK_DEPENDS
  ${WEB_DIR}/library.js ${WEB_DIR}/pre.js ${STAGED})

# The page's own static files beside the program.
set(PAGE_FILES index.html page.js page.css worklet.js sharing.js ghost.js manifest.json)
set(PAGE_OUTPUTS)
foreach(name ${PAGE_FILES})
  add_custom_command(OUTPUT ${PAGE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/${name} ${PAGE_DIR}/${name}
    DEPENDS ${WEB_DIR}/${name} VERBATIM)
  list(APPEND PAGE_OUTPUTS ${PAGE_DIR}/${name})
endforeach()

# The game's own icon, as the native build draws it (its icons target), for the manifest.
set(MERIDOKA_ICON_DIR "${MERIDOKA_DATA_DIR}/../icons/hicolor" CACHE PATH
  "The game's icons (the icons/hicolor folder of a native build)")
set(PAGE_ICONS)
set(PAGE_CACHED)
foreach(size 64 128 256)
  set(icon ${MERIDOKA_ICON_DIR}/${size}x${size}/apps/meridoka.png)
  if(NOT EXISTS "${icon}")
    message(FATAL_ERROR "no icon at ${icon}: build the native build's icons first (ninja -C build icons)")
  endif()
  add_custom_command(OUTPUT ${PAGE_DIR}/icons/meridoka-${size}.png
    COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${PAGE_DIR}/icons/meridoka-${size}.png
    DEPENDS ${icon} VERBATIM)
  list(APPEND PAGE_ICONS ${PAGE_DIR}/icons/meridoka-${size}.png)
  list(APPEND PAGE_CACHED icons/meridoka-${size}.png)
endforeach()

# The service worker that keeps the page for offline play, its version the digest of every
# file it keeps ("./" is index.html).
list(REMOVE_ITEM PAGE_FILES index.html)
set(PAGE_CACHED ./ ${PAGE_FILES} meridoka.js meridoka.wasm meridoka.data ${PAGE_CACHED})
add_custom_command(OUTPUT ${PAGE_DIR}/service-worker.js
  COMMAND ${Python3_EXECUTABLE} ${WEB_DIR}/service_worker.py ${WEB_DIR}/service-worker.js.in
          ${PAGE_DIR} ${PAGE_DIR}/service-worker.js ${PAGE_CACHED}
  DEPENDS ${WEB_DIR}/service_worker.py ${WEB_DIR}/service-worker.js.in ${PAGE_OUTPUTS} ${PAGE_ICONS}
          meridoka_page $<TARGET_FILE:meridoka_page>
  VERBATIM)
add_custom_target(page ALL DEPENDS meridoka_page ${PAGE_OUTPUTS} ${PAGE_ICONS}
  ${PAGE_DIR}/service-worker.js)
