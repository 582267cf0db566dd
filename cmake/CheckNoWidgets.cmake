# cmake -DPROGRAM=<file> -P CheckNoWidgets.cmake: fails when the program needs Qt Widgets or Qt Gui.
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}"
     RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(found FALSE)
foreach(lib IN LISTS resolved unresolved)
  get_filename_component(name "${lib}" NAME)
  if(name MATCHES "^libQt6(Widgets|Gui)\\.so")
    message(SEND_ERROR "${PROGRAM} needs ${name}")
  endif()
  if(name MATCHES "^libQt6Core\\.so")
    set(found TRUE)
  endif()
endforeach()
# A program that was not read at all would pass: it must at least show Qt Core.
if(NOT found)
  message(FATAL_ERROR "${PROGRAM}: Qt Core not among its libraries (${resolved})")
endif()
