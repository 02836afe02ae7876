# brannik: 3D-face vertex merging and whole conversion of large face drawings.
add_executable(bench_brannik ${CMAKE_CURRENT_LIST_DIR}/bench_brannik.cpp)
target_link_libraries(bench_brannik PRIVATE brannik_core benchmark::benchmark)
