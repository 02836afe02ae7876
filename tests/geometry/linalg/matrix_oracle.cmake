# Matrix routines checked against numpy: a small driver answers requests that
# matrix_oracle.py generates and verifies.
add_executable(matrix_oracle ${CMAKE_CURRENT_LIST_DIR}/matrix_oracle.cpp)
target_link_libraries(matrix_oracle PRIVATE geometry)
add_test(NAME matrix_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/matrix_oracle.py $<TARGET_FILE:matrix_oracle>)
set_tests_properties(matrix_oracle PROPERTIES TIMEOUT 120)
