# Curve and patch point evaluation beside a textbook de Boor evaluation.
add_executable(bench_evaluate ${CMAKE_CURRENT_LIST_DIR}/bench_evaluate.cpp)
target_link_libraries(bench_evaluate PRIVATE geometry benchmark::benchmark)
