# Mesh converter: read, triangulate and write a mesh of 1,000,000 triangles,
# beside copying the same file with cp.
if(TARGET tessum_lib)
  add_executable(bench_tessum ${CMAKE_CURRENT_LIST_DIR}/bench_tessum.cpp)
  target_link_libraries(bench_tessum PRIVATE tessum_lib benchmark::benchmark)
endif()
