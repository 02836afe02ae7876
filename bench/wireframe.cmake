# Wire-frame redraws of four 3D windows under a private Xvfb, beside plain
# XDrawLines of the same polylines.
add_executable(bench_wireframe ${CMAKE_CURRENT_LIST_DIR}/bench_wireframe.cpp)
target_link_libraries(bench_wireframe PRIVATE kurvo_app benchmark::benchmark)
# The probes' X start (display, shell) serves the benchmark too.
target_include_directories(bench_wireframe PRIVATE ${CMAKE_SOURCE_DIR}/tests/src)
