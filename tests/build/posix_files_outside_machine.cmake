# Checks that no source under src/ outside the machine layer (src/machine/) and the hosts
# (src/platform/, src/server/) includes a POSIX file-system header: the game and scorecmp reach
# the file system only through machine/files.h.
# cmake -DSOURCE_DIR=... -P posix_files_outside_platform.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(offenders "")
foreach(source ${sources})
  if(source MATCHES "/src/(machine|platform|server)/")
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
  message(FATAL_ERROR "POSIX file-system headers outside the machine layer and the hosts:\n${offenders}")
endif()
message(STATUS "no POSIX file-system header outside the machine layer and the hosts")
