# Mesh converter: whole tessum runs beside cp of the same input (500k quads,
# text to DXF and binary to binary) and long single outlines to DXF.
if(TARGET tessum)
  add_executable(bench_tessum ${CMAKE_CURRENT_LIST_DIR}/bench_tessum.cpp)
  target_link_libraries(bench_tessum PRIVATE tessum_lib)
  target_compile_definitions(bench_tessum PRIVATE TESSUM_EXE="$<TARGET_FILE:tessum>")
  add_dependencies(bench_tessum tessum)
endif()
