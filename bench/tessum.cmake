# Mesh converter: whole tessum runs beside cp of the same input (500k quads,
# text to DXF and binary to binary) and long single outlines to DXF.
if(TARGET tessum)
  add_executable(bench_tessum ${CMAKE_CURRENT_LIST_DIR}/bench_tessum.cpp)
  target_link_libraries(bench_tessum PRIVATE tessum_lib)
  target_compile_definitions(bench_tessum PRIVATE TESSUM_EXE="$<TARGET_FILE:tessum>")
  add_dependencies(bench_tessum tessum)
endif()

# Growth of the triangulation of one big face (star outlines, faces of many
# holes), the small and the large size timed side by side.
if(TARGET tessum_lib)
  add_executable(bench_tessum_faces ${CMAKE_CURRENT_LIST_DIR}/bench_tessum_faces.cpp)
  target_link_libraries(bench_tessum_faces PRIVATE tessum_lib benchmark::benchmark)
endif()
