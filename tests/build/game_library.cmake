# Checks that the game library reaches no host piece: no symbol of SDL, libpng, iconv or the host
# kit is left undefined in its archive (the hosts would link them in, so the build alone would
# not notice game code that called one).
# cmake -DNM=... -DLIBRARY=... -P game_library.cmake
execute_process(COMMAND ${NM} --undefined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL
  "[^\n]*(SDL_|png_|iconv|composeFrame|writeFramePng|glyphRows|useGlyphFile|shiftJisTo|textScreenAsUtf8|keypadKey|keyForCharacter|KeyBuffer)[^\n]*"
  reached "${symbols}")
if(reached)
  string(REPLACE ";" "\n" reached "${reached}")
  message(FATAL_ERROR "the game library reaches host pieces:\n${reached}")
endif()
message(STATUS "the game library reaches no host piece")
