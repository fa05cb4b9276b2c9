# Checks that no source under src/ outside src/platform/ includes a POSIX file-system header:
# the game and scorecmp reach the file system only through platform/files.h.
# cmake -DSOURCE_DIR=... -P posix_files_outside_platform.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(offenders "")
foreach(source ${sources})
  if(source MATCHES "/src/platform/")
    continue()
  endif()
  file(STRINGS ${source} includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*<(dirent|fcntl|unistd|ftw|glob|libgen|sys/stat|sys/types|sys/file|sys/mman|sys/statvfs)\\.h>")
  if(includes)
    list(APPEND offenders "${source}: ${includes}")
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" offenders "${offenders}")
  message(FATAL_ERROR "POSIX file-system headers outside src/platform/:\n${offenders}")
endif()
message(STATUS "no POSIX file-system header outside src/platform/")
