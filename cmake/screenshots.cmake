# The metainfo's screenshots, taken by the scripted machine from the default data set: the
# title, the high-score table of a small ranking and a game after a scripted opening, each the
# 640 x 400 picture a player sees. Run at build time as
#   cmake -DHEADLESS=program -DDATA=data-files-list -DOUT=folder -P screenshots.cmake
# in a folder of its own, so no player's score file or settings take part.
set(work "${OUT}/work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(COPY ${HEADLESS} ${DATA} DESTINATION "${work}")
get_filename_component(program "${HEADLESS}" NAME)

set(score_file "")
# Rows as the score file has them: the score in tens and a 0, the name right-aligned.
foreach(row "0421          ACE 89/01/01 12:30:00" "0307         MERI 89/01/02 12:31:00"
            "0150         DOKA 89/01/03 12:32:00" "0032       PLAYER 89/01/04 12:33:00")
  string(SUBSTRING "${row}" 0 4 score)
  string(SUBSTRING "${row}" 5 -1 rest)
  string(APPEND score_file "0${score}0 ${rest}\r\n")
endforeach()
foreach(row RANGE 1 6)
  string(APPEND score_file "000000 ------------ 00/00/00 00:00:00\r\n")
endforeach()
file(WRITE "${work}/meridoka.scr" "${score_file}")

file(WRITE "${work}/script" "clock 2024-03-04 05:06:07
wait 3 shot title.png
x
wait 3 shot scores.png
x
wait 5 KP4 KP4 KP5 KP2
wait 2 KP6 KP6 KP6 KP0 KP2
wait 2 KP5 KP5 KP4 KP4 KP4 KP4 KP2
wait 2 KP6 wait 900 shot game.png
Q
")
execute_process(COMMAND "${work}/${program}" INPUT_FILE "${work}/script"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_QUIET
                ERROR_VARIABLE errors)
foreach(shot title scores game)
  if(NOT EXISTS "${work}/${shot}.png")
    message(FATAL_ERROR "the screenshot ${shot}.png was not taken (status ${status}): ${errors}")
  endif()
  file(COPY "${work}/${shot}.png" DESTINATION "${OUT}")
endforeach()
file(REMOVE_RECURSE "${work}")
