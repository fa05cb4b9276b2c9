# The libraries every build of the game shares, the window's and the page's alike: the game,
# the host kit, the scripted machine and the recordings.
# The game library: everything the game is, and the machine memory it draws into (planes, text
# screen, key codes). It links neither SDL nor libpng and knows no font file.
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS
  src/flow/*.cpp src/rules/*.cpp src/screen/*.cpp src/config/*.cpp
  src/data/*.cpp src/score/*.cpp src/machine/*.cpp)
add_library(meridoka_core STATIC ${CORE_SOURCES})
target_include_directories(meridoka_core PUBLIC src)
# The engine (the game, the scripted machine, the replays) runs millions of polls in every check
# and test, and is built with -O3 whatever the build type: a plain configure's RelWithDebInfo
# and a packager's CXXFLAGS give -O2, which costs whole games about 1.6 times. The option comes
# after those flags, so it wins; a Debug build keeps its -O0.
set(MERIDOKA_ENGINE_OPTIMIZATION $<$<NOT:$<CONFIG:Debug>>:-O3>)
target_compile_options(meridoka_core PRIVATE ${MERIDOKA_ENGINE_OPTIMIZATION})

# The host kit: what only the hosts need (Shift-JIS conversion, Unifont glyphs, frame
# composition, PNG writing, the key buffer and the machine's keys, a pad's buttons). The game
# library does not link it, and its headers refuse to compile without MERIDOKA_HOST_KIT, which
# only targets that link the kit get.
file(GLOB HOST_KIT_SOURCES CONFIGURE_DEPENDS src/platform/kit/*.cpp)
if(EMSCRIPTEN)
  # The page encodes its screenshots in the browser, and has the character table in place of a
  # CP932 converter; its files live in the page's file system under MERIDOKA_PAGE_SHARE.
  list(FILTER HOST_KIT_SOURCES EXCLUDE REGEX ".*/png\\.cpp$")
endif()
add_library(meridoka_host_kit STATIC ${HOST_KIT_SOURCES})
target_link_libraries(meridoka_host_kit PUBLIC meridoka_core)
target_compile_definitions(meridoka_host_kit PUBLIC MERIDOKA_HOST_KIT)
if(EMSCRIPTEN)
  target_compile_definitions(meridoka_host_kit PUBLIC
    MERIDOKA_UNIFONT_PATH="${MERIDOKA_PAGE_SHARE}/meridoka-page/glyphs.hex"
    MERIDOKA_CP932_TABLE_PATH="${MERIDOKA_PAGE_SHARE}/meridoka-page/cp932.map")
else()
  target_link_libraries(meridoka_host_kit PRIVATE PkgConfig::PNG)
  target_compile_definitions(meridoka_host_kit PUBLIC
    MERIDOKA_UNIFONT_PATH="/usr/share/unifont/unifont_jp.hex")
endif()

# The test host: scripted keys, a virtual clock, screen and sound dumps.
file(GLOB HEADLESS_SOURCES CONFIGURE_DEPENDS src/platform/headless/*.cpp)
list(FILTER HEADLESS_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(meridoka_headless_host STATIC ${HEADLESS_SOURCES})
target_link_libraries(meridoka_headless_host PUBLIC meridoka_host_kit)
target_compile_options(meridoka_headless_host PRIVATE ${MERIDOKA_ENGINE_OPTIMIZATION})

# Recordings of games and what plays them back.
file(GLOB REPLAY_SOURCES CONFIGURE_DEPENDS src/platform/replay/*.cpp)
if(EMSCRIPTEN)
  # The window's ghost is a process of its own; the page has none.
  list(FILTER REPLAY_SOURCES EXCLUDE REGEX ".*/ghost\\.cpp$")
endif()
add_library(meridoka_replay STATIC ${REPLAY_SOURCES})
target_link_libraries(meridoka_replay PUBLIC meridoka_headless_host)
target_compile_options(meridoka_replay PRIVATE ${MERIDOKA_ENGINE_OPTIMIZATION})
