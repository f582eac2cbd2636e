# Installs the build into a new prefix and builds the example program against
# the installed tree twice, through pkg-config and through find_package, and
# runs each.
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCC=... -P check_install.cmake
foreach(v BUILD_DIR SOURCE_DIR WORK_DIR CC)
  if(NOT ${v})
    message(FATAL_ERROR "check_install: ${v} not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(f lib/libkestrinmt.so.5.0.0 lib/libkestrinmt.so.5 lib/libkestrinmt.so include/kestrin/kestrin.h
          include/kestrin/kestrin_export.h include/kestrin/kestrin_abi.h lib/pkgconfig/kestrin.pc
          lib/cmake/kestrin/kestrinConfig.cmake lib/cmake/kestrin/kestrinConfigVersion.cmake
          lib/cmake/kestrin/kestrinTargets.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(f lib/libkestrinmt.so.5 lib/libkestrinmt.so)
  if(NOT IS_SYMLINK ${prefix}/${f})
    message(FATAL_ERROR "not a link: ${f}")
  endif()
endforeach()
# The public header needs nothing but the installed headers.
file(GLOB installed RELATIVE ${prefix}/include/kestrin ${prefix}/include/kestrin/*)
foreach(h IN LISTS installed)
  if(NOT h MATCHES "^kestrin.*\\.h$")
    message(FATAL_ERROR "internal header installed: ${h}")
  endif()
endforeach()

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(pkg-config --cflags --libs kestrin)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${CC} -std=c99 -pedantic -Wall -Wextra -Werror ${SOURCE_DIR}/examples/hello.c ${flags}
    -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/hello_pc)
run(${WORK_DIR}/hello_pc)
if(NOT out MATCHES "Hello from kestrin")
  message(FATAL_ERROR "hello_pc printed:\n${out}")
endif()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix} -DHELLO_SOURCE=${SOURCE_DIR}/examples/hello.c)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/hello)
if(NOT out MATCHES "Hello from kestrin")
  message(FATAL_ERROR "consumer printed:\n${out}")
endif()
