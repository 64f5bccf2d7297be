# `format` rewrites every C++ source in place; `format-check` fails on any source that
# differs from .clang-format. Both need clang-format 14 (Debian 12's): another version
# formats some constructs differently, so the check refuses to run with it.
find_program(QUENDA_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(QUENDA_CLANG_FORMAT)
  set(_fmt ${CMAKE_COMMAND} -DCLANG_FORMAT=${QUENDA_CLANG_FORMAT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR})
  add_custom_target(format COMMAND ${_fmt} -DMODE=fix -P ${PROJECT_SOURCE_DIR}/cmake/run_format.cmake
                    COMMENT "Formatting the sources" VERBATIM)
  add_custom_target(format-check COMMAND ${_fmt} -DMODE=check -P ${PROJECT_SOURCE_DIR}/cmake/run_format.cmake
                    COMMENT "Checking the sources' format" VERBATIM)
endif()
