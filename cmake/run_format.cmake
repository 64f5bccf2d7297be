# cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -DMODE=fix|check -P run_format.cmake
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE _version OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _version MATCHES "version 14\\.")
  message(FATAL_ERROR "clang-format 14 is needed (the tree is formatted with it); found: ${_version}")
endif()
execute_process(COMMAND git ls-files -- "*.cpp" "*.h" WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE _files OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _git)
if(NOT _git EQUAL 0)
  file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
       ${SOURCE_DIR}/sim/*.cpp ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
       ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h
       ${SOURCE_DIR}/fuzz/*.cpp ${SOURCE_DIR}/fuzz/*.h)
else()
  string(REPLACE "\n" ";" _files "${_files}")
endif()
if(MODE STREQUAL "fix")
  execute_process(COMMAND ${CLANG_FORMAT} -i --style=file ${_files} WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE _rc)
else()
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${_files} WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "Sources differ from .clang-format: run `cmake --build build --target format`")
  endif()
endif()
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "clang-format failed")
endif()
