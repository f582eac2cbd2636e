# Checks that the library's folders form a stack: an object of one folder
# may use only symbols defined in folders below it.  The folder graph is
# computed from the objects' defined and undefined symbols.
#
#   cmake -DNM=<nm> -DOBJECTS=<file with one object path a line> [-DSOURCES=<source root>] -P check_layers.cmake
#
# With SOURCES, an include of a higher folder's header fails it too.
#
# A lower folder that must reach a higher one does so through a hook the
# higher one registers (core/for_hooks.h), which is no symbol use.
#
# In the I/O folders only the file layer (records/for_file.cpp) calls the
# system calls that move a unit's file data or its offset, so that one
# policy for EINTR, short transfers and errno holds for every statement.

# Bottom first; README.md ("Layout") states the same order.
set(LAYERS platform core convert units records formatted listdirected namelist
    udio unformatted statements async connect memory openmp math intrinsics)

set(IO_FOLDERS units records formatted listdirected namelist udio unformatted statements async connect)
set(FILE_CALLS read write pread pwrite pread64 pwrite64 readv writev preadv pwritev preadv2 pwritev2
    lseek lseek64 ftruncate ftruncate64 __read_chk __pread_chk __pread64_chk)
set(FILE_LAYER records/for_file.cpp.o)
# Objects whose calls are not on a unit's file data, each with its reason.
set(FILE_CALL_EXCEPTIONS)

if(NOT NM OR NOT OBJECTS)
  message(FATAL_ERROR "usage: cmake -DNM=<nm> -DOBJECTS=<list file> -P check_layers.cmake")
endif()
file(STRINGS "${OBJECTS}" objects)
list(LENGTH objects count)
if(count EQUAL 0)
  message(FATAL_ERROR "no objects listed in ${OBJECTS}")
endif()

set(failures "")
set(uses "")
set(file_calls_seen "")
foreach(object IN LISTS objects)
  if(NOT object MATCHES "kestrin_objs\\.dir/(\\./)?([^/]+)/")
    string(APPEND failures "object outside a source folder: ${object}\n")
    continue()
  endif()
  set(folder "${CMAKE_MATCH_2}")
  list(FIND LAYERS "${folder}" level)
  if(level EQUAL -1)
    string(APPEND failures "folder ${folder} has no place in the layer order\n")
    continue()
  endif()
  execute_process(COMMAND "${NM}" -P "${object}" OUTPUT_VARIABLE table RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}: ${err}")
  endif()
  get_filename_component(name "${object}" NAME)
  list(FIND IO_FOLDERS "${folder}" io)
  set(file_calls_checked FALSE)
  set(is_layer -1)
  if(NOT io EQUAL -1)
    list(FIND FILE_LAYER "${folder}/${name}" is_layer)
    list(FIND FILE_CALL_EXCEPTIONS "${folder}/${name}" excepted)
    if(is_layer EQUAL -1 AND excepted EQUAL -1)
      set(file_calls_checked TRUE)
    endif()
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${table}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ ]+) ([A-Za-z])")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    set(kind "${CMAKE_MATCH_2}")
    if(kind MATCHES "^[UwvV]$" AND NOT line MATCHES "^[^ ]+ [wv] [0-9a-f]")
      if(kind STREQUAL "V")
        set("defined_in_${symbol}" "${folder}")
      else()
        # Weak references count: the use is there whether or not it binds.
        list(APPEND uses "${folder}|${name}|${symbol}")
        if(kind MATCHES "^[Uw]$")
          list(FIND FILE_CALLS "${symbol}" call)
          if(NOT call EQUAL -1 AND file_calls_checked)
            string(APPEND failures "${folder}/${name} calls ${symbol}: file data goes through records/for_file.h\n")
          elseif(NOT call EQUAL -1 AND NOT is_layer EQUAL -1)
            # The layer's own calls show that the names are the ones the
            # objects use.
            list(APPEND file_calls_seen "${symbol}")
          endif()
        endif()
      endif()
    elseif(kind MATCHES "^[A-Zui]$")
      set("defined_in_${symbol}" "${folder}")
    endif()
  endforeach()
endforeach()

foreach(call IN ITEMS write pwrite read pread lseek ftruncate)
  list(FIND file_calls_seen "${call}" seen)
  if(seen EQUAL -1)
    string(APPEND failures "the file layer ${FILE_LAYER} was not found calling ${call}: the file-call check would see nothing\n")
  endif()
endforeach()

# A source or header may include headers of its own folder and the folders
# below, never of a higher one.
if(SOURCES)
  set(scanned 0)
  foreach(folder IN LISTS LAYERS)
    list(FIND LAYERS "${folder}" own_level)
    file(GLOB files "${SOURCES}/${folder}/*.cpp" "${SOURCES}/${folder}/*.h")
    foreach(source IN LISTS files)
      math(EXPR scanned "${scanned} + 1")
      file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
      foreach(inc IN LISTS includes)
        string(REGEX MATCH "\"([a-z_]+)/" _ "${inc}")
        list(FIND LAYERS "${CMAKE_MATCH_1}" inc_level)
        if(inc_level GREATER own_level)
          file(RELATIVE_PATH shown_source "${SOURCES}" "${source}")
          string(APPEND failures "${shown_source} includes a header of the higher folder ${CMAKE_MATCH_1}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(scanned EQUAL 0)
    string(APPEND failures "no source found under ${SOURCES}: the include check would see nothing\n")
  endif()
endif()

set(edges "")
foreach(use IN LISTS uses)
  string(REPLACE "|" ";" parts "${use}")
  list(GET parts 0 folder)
  list(GET parts 1 name)
  list(GET parts 2 symbol)
  set(owner "${defined_in_${symbol}}")
  if(owner STREQUAL "" OR owner STREQUAL folder)
    continue()
  endif()
  list(APPEND edges "${folder} -> ${owner}")
  list(FIND LAYERS "${folder}" from)
  list(FIND LAYERS "${owner}" to)
  if(to GREATER from)
    string(APPEND failures "${folder}/${name} uses ${symbol} of the higher folder ${owner}\n")
  endif()
endforeach()

list(REMOVE_DUPLICATES edges)
list(SORT edges)
string(REPLACE ";" "\n  " shown "${edges}")
message(STATUS "folder graph (${count} objects):\n  ${shown}")
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "layer order broken (${LAYERS}):\n${failures}")
endif()
