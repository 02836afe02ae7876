# Combination of rows of curves and patches onto common knots and order,
# against an independent B-spline evaluation with numpy/scipy (Debian's
# python3-numpy and python3-scipy).
add_executable(nurbsarray_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/nurbsarray_oracle_driver.cpp)
target_link_libraries(nurbsarray_oracle_driver PRIVATE geometry)
add_test(NAME nurbsarray_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/nurbsarray_oracle.py
                 $<TARGET_FILE:nurbsarray_oracle_driver>)
set_tests_properties(nurbsarray_oracle PROPERTIES TIMEOUT 120)
