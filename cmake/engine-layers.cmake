# The engine's layers (engine/layers.txt): which layer may use which.
# fontmend_engine_layer makes a layer's static library and refuses, when
# the build is configured, a link to a layer the table does not allow.

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../engine/layers.txt" _fontmend_layer_lines REGEX "^[a-z]+:")
foreach(_line IN LISTS _fontmend_layer_lines)
  string(REGEX MATCH "^[a-z]+" _layer "${_line}")
  string(REGEX REPLACE "^[a-z]+:[ ]*" "" _uses "${_line}")
  separate_arguments(_uses UNIX_COMMAND "${_uses}")
  set(FONTMEND_LAYER_USES_${_layer} "${_uses}")
  list(APPEND FONTMEND_ENGINE_LAYERS ${_layer})
endforeach()

# Fails with a message naming both layers when layer may not use each of
# the engine layers in uses.
function(fontmend_check_layer_uses layer uses)
  if(NOT DEFINED FONTMEND_LAYER_USES_${layer})
    message(FATAL_ERROR "engine layer ${layer} is not in engine/layers.txt")
  endif()
  foreach(used IN LISTS uses)
    if(NOT used IN_LIST FONTMEND_LAYER_USES_${layer})
      message(FATAL_ERROR "engine layer ${layer} may not use engine layer ${used} (engine/layers.txt)")
    endif()
  endforeach()
endfunction()

# fontmend_engine_layer(NAME SOURCES src... USES layer... LIBRARIES lib...):
# the static library engine_NAME of the sources, linking the engine layers
# it uses (checked against the table) and the other libraries given. No
# layer links the catalogue (i18n): the engine makes no text.
function(fontmend_engine_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;LIBRARIES")
  fontmend_check_layer_uses(${name} "${arg_USES}")
  add_library(engine_${name} STATIC ${arg_SOURCES})
  list(TRANSFORM arg_USES PREPEND engine_)
  target_link_libraries(engine_${name} PUBLIC platform Threads::Threads ${arg_USES} PRIVATE ${arg_LIBRARIES})
  fontmend_target(engine_${name})
endfunction()
