# kurvo_room(<target> <folder> [LINKS <targets...>])
# One room of a layered tree: a static library of the folder's sources. The
# folder's parent is the include root, so a room's headers are included as
# "<folder>/<name>.h"; LINKS names the lower rooms (and outside libraries)
# this room uses. Which room may include which is checked by the test
# rooms.Layering (tests/layout/check_rooms.py).
function(kurvo_room target folder)
  cmake_parse_arguments(KR "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${KR_LINKS})
endfunction()
