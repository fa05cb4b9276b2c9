# Debian's hardening flags (fortified functions, stack protector, read-only relocations bound
# at once; PIE is the compiler's default there), taken from dpkg-buildflags as a package build
# takes them, for every native build but the sanitizer, thread sanitizer and fuzz builds (the
# sanitizers and fortified functions do not mix). Optimisation and debug information stay the build
# type's. Where dpkg-buildflags is not installed (not Debian) the build goes on without them.
option(MERIDOKA_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
if(MERIDOKA_HARDENING AND NOT MERIDOKA_SANITIZE AND NOT MERIDOKA_TSAN AND NOT EMSCRIPTEN)
  find_program(MERIDOKA_DPKG_BUILDFLAGS dpkg-buildflags)
  if(MERIDOKA_DPKG_BUILDFLAGS)
    set(flags)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${MERIDOKA_DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    string(APPEND CMAKE_CXX_FLAGS " ${flags_CPPFLAGS} ${flags_CXXFLAGS}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${flags_LDFLAGS}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${flags_LDFLAGS}")
    message(STATUS "Hardening flags from dpkg-buildflags: ${flags_CPPFLAGS} ${flags_CXXFLAGS} ${flags_LDFLAGS}")
  endif()
endif()
