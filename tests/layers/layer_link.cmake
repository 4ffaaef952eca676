cmake_minimum_required(VERSION 3.25)
# cmake -DLAYER=NAME -DUSES=a;b -P layer_link.cmake: the build's own check
# of a layer's links, as fontmend_engine_layer makes it.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/engine-layers.cmake)
fontmend_check_layer_uses(${LAYER} "${USES}")
message(STATUS "engine layer ${LAYER} may use ${USES}")
