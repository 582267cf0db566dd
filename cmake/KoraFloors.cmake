# The source folders' floors, lowest first. A folder includes only folders on lower floors, so no
# two folders include each other; main.cpp stands above them all.
set(KORA_FLOORS
  "platform"
  "settings"
  "datafile"
  "drivers graph"
  "acquisition printing"
  "mainwindow"
  # The subsystems that install their commands into the main window (WITS out also its outlet).
  "csvconvert externaldata parameters summary survey witsout"
  # Links that carry readings out, fed by the reading processor's outlets.
  "mqtt"
  # The OPC server's installer sets up the parameters' table; the well's 3D view reads the survey.
  "opc well3d"
)

# Run as a script: cmake -DKORA_SRC=<src folder> -P KoraFloors.cmake
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT KORA_SRC)
    message(FATAL_ERROR "KORA_SRC is not set")
  endif()
  set(floor 0)
  foreach(names IN LISTS KORA_FLOORS)
    string(REPLACE " " ";" names "${names}")
    foreach(n IN LISTS names)
      set(floor_${n} ${floor})
    endforeach()
    math(EXPR floor "${floor} + 1")
  endforeach()
  set(floor_main ${floor})

  set(faults "")
  file(GLOB folders LIST_DIRECTORIES true RELATIVE ${KORA_SRC} ${KORA_SRC}/*)
  foreach(folder IN LISTS folders)
    if(NOT IS_DIRECTORY ${KORA_SRC}/${folder})
      continue()
    endif()
    if(NOT DEFINED floor_${folder})
      list(APPEND faults "src/${folder} has no floor in cmake/KoraFloors.cmake")
      continue()
    endif()
    file(GLOB_RECURSE files ${KORA_SRC}/${folder}/*.h ${KORA_SRC}/${folder}/*.cpp)
    set(pairs "")
    foreach(f IN LISTS files)
      list(APPEND pairs "${f}|${folder}")
    endforeach()
    list(APPEND checks ${pairs})
  endforeach()
  if(EXISTS ${KORA_SRC}/main.cpp)
    list(APPEND checks "${KORA_SRC}/main.cpp|main")
  endif()

  foreach(pair IN LISTS checks)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 f)
    list(GET pair 1 folder)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" other "${line}")
      if(other STREQUAL folder OR NOT IS_DIRECTORY ${KORA_SRC}/${other})
        continue()
      endif()
      file(RELATIVE_PATH rel ${KORA_SRC}/.. ${f})
      if(NOT DEFINED floor_${other})
        list(APPEND faults "${rel} includes ${other}/, which has no floor")
      elseif(NOT floor_${other} LESS floor_${folder})
        list(APPEND faults "${rel} (floor ${floor_${folder}}) includes ${other}/ (floor ${floor_${other}})")
      endif()
    endforeach()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "A folder includes one on its own or a higher floor:\n  ${text}")
  endif()
  message(STATUS "Every folder includes only lower floors")
endif()
