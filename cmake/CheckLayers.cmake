# The layering check: reads every #include line of the product's code and fails, naming the file
# and line, when a file includes one of a layer above its own, or the SQL engine a storage header
# not listed for it.
#   cmake -DROOT=<project root> -P cmake/CheckLayers.cmake
# ctest runs it as the test "layering_check".
#
# Layers, bottom to top (a file may include its own layer and those below):
#   platform <- library <- storage <- sql <- components <- app, setup, server
# Inside the storage engine, the folders of engine/storage/ in the order of kStorageFolders: a
# file in one folder may include its own folder, a folder of the same rank and the folders below.
# A file directly in engine/storage/ has no rank yet: it is neither checked nor checked against.
# The SQL engine (engine/sql/) includes only the storage headers meant for the layers above
# (kStoragePublicHeaders) and the reach-ins listed in kSqlStorageReachIns, so that a new one is a
# decision taken here.
# The engine (engine/) and the application's core (app/core/) never include Qt.

cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers.cmake: give -DROOT=<project root>")
endif()

# Storage folders and their ranks, bottom to top; equal ranks do not include each other by
# agreement, but neither is above the other.
set(kStorageFolders
    files:1 engine_object:2 tables:3 btree:4 remote:4 database:5 cursor:6 filters:7
    maintenance:8 transfer:8)

# The storage headers meant for the layers above storage.
set(kStoragePublicHeaders
    engine_object/data_engine.h engine_object/engine_errors.h database/data_session.h
    database/data_directory.h database/path_policy.h cursor/data_cursor.h cursor/data_filter.h
    tables/field_descriptor.h tables/index_header.h tables/table_creation.h)
# The SQL engine's reach-ins into storage beyond them, as they stand.
set(kSqlStorageReachIns
    database/data_table.h btree/index_keys.h tables/data_header.h tables/blob_file.h
    cursor/blob_buffer.h files/file_registry.h remote/remote_codes.h
    remote/table_definition_wire.h)

# The layer of a path relative to the root (empty when the path is in no layer, e.g. tests/).
function(layer_of path out)
  set(layer "")
  if(path MATCHES "^platform/")
    set(layer 1)
  elseif(path MATCHES "^engine/library/")
    set(layer 2)
  elseif(path MATCHES "^engine/storage/")
    set(layer 3)
  elseif(path MATCHES "^engine/sql/")
    set(layer 4)
  elseif(path MATCHES "^engine/components/")
    set(layer 5)
  elseif(path MATCHES "^(app|setup|server)/")
    set(layer 6)
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(kLayerNames platform library storage sql components "app, setup, server")

# The rank of a storage path's folder (empty when the path is no file of a storage folder).
function(storage_rank_of path out)
  set(rank "")
  if(path MATCHES "^engine/storage/([^/]+)/")
    set(folder "${CMAKE_MATCH_1}")
    foreach(entry ${kStorageFolders})
      string(REPLACE ":" ";" pair "${entry}")
      list(GET pair 0 name)
      if(name STREQUAL folder)
        list(GET pair 1 rank)
      endif()
    endforeach()
  endif()
  set(${out} "${rank}" PARENT_SCOPE)
endfunction()

# The 1-based line of the first line of file that is text.
function(line_of file text out)
  file(READ "${file}" content)
  string(FIND "${content}" "${text}" position)
  set(line 0)
  if(position GREATER_EQUAL 0)
    string(SUBSTRING "${content}" 0 ${position} before)
    string(REGEX MATCHALL "\n" breaks "${before}")
    list(LENGTH breaks line)
  endif()
  math(EXPR line "${line} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
     "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp"
     "${ROOT}/engine/*.h" "${ROOT}/engine/*.cpp"
     "${ROOT}/server/*.h" "${ROOT}/server/*.cpp"
     "${ROOT}/app/*.h" "${ROOT}/app/*.cpp"
     "${ROOT}/setup/*.h" "${ROOT}/setup/*.cpp")
foreach(source ${sources})
  layer_of("${source}" fromLayer)
  storage_rank_of("${source}" fromRank)
  file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(include ${includes})
    math(EXPR checked "${checked} + 1")
    set(problem "")
    if(include MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(target "${CMAKE_MATCH_1}")
      layer_of("${target}" toLayer)
      if(NOT fromLayer STREQUAL "" AND NOT toLayer STREQUAL "" AND toLayer GREATER fromLayer)
        math(EXPR fromIndex "${fromLayer} - 1")
        math(EXPR toIndex "${toLayer} - 1")
        list(GET kLayerNames ${fromIndex} fromName)
        list(GET kLayerNames ${toIndex} toName)
        set(problem "includes ${target}: layer ${toName} is above layer ${fromName}")
      elseif(source MATCHES "^engine/sql/" AND target MATCHES "^engine/storage/(.+)$")
        set(header "${CMAKE_MATCH_1}")
        if(NOT header IN_LIST kStoragePublicHeaders AND NOT header IN_LIST kSqlStorageReachIns)
          set(problem "includes ${target}: not a storage header the SQL engine may include")
        endif()
      elseif(NOT fromRank STREQUAL "")
        storage_rank_of("${target}" toRank)
        if(NOT toRank STREQUAL "" AND toRank GREATER fromRank)
          string(REGEX REPLACE "^engine/storage/([^/]+)/.*" "\\1" fromFolder "${source}")
          string(REGEX REPLACE "^engine/storage/([^/]+)/.*" "\\1" toFolder "${target}")
          set(problem "includes ${target}: storage folder ${toFolder}/ is above ${fromFolder}/")
        endif()
      endif()
    elseif(source MATCHES "^(engine|app/core)/" AND include MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9_/]*(\\.h)?)>")
      set(problem "includes <${CMAKE_MATCH_1}>: the engine and the application's core do not use Qt")
    endif()
    if(problem)
      line_of("${ROOT}/${source}" "${include}" line)
      list(APPEND failures "${source}:${line}: ${problem}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources fileCount)
if(failures)
  list(LENGTH failures failureCount)
  string(REPLACE ";" "\n" report "${failures}")
  message("${report}")
  message(FATAL_ERROR "${failureCount} include line(s) break the layering")
endif()
message(STATUS "layering: ${checked} include lines of ${fileCount} files, none points up")
