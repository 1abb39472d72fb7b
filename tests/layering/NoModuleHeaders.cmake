# Hosts stand on refhost/ alone: no file of refhost/, vorlant/, frei0r/ or
# the benchmark's whole renders (bench/Renders.cpp) includes a header of the
# module (controls/, render/, entry/, global/). They find the module's
# controls by the names and menu texts it declares instead.
#
# cmake -DSOURCE_DIR=<project> -P NoModuleHeaders.cmake; fails naming each
# include it finds.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
set(files)
foreach(dir refhost vorlant frei0r)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.inc)
  list(APPEND files ${found})
endforeach()
list(APPEND files ${SOURCE_DIR}/bench/Renders.cpp)
list(LENGTH files count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} host files found under ${SOURCE_DIR}: is it the project?")
endif()
set(bad)
foreach(f ${files})
  if(NOT EXISTS ${f})
    continue()
  endif()
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](controls|render|entry|global)/")
  foreach(line ${lines})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    string(STRIP "${line}" line)
    list(APPEND bad "${rel}: ${line}")
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "a host includes a module header:\n  ${text}")
endif()
message(STATUS "${count} host files include no module header")
