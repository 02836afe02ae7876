# The banded solver against numpy.linalg.solve on the systems that B-spline
# interpolation makes (open and closed, orders 2 to 6) and on singular ones.
add_executable(bandmatrix_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/bandmatrix_oracle_driver.cpp)
target_link_libraries(bandmatrix_oracle_driver PRIVATE geometry)
add_test(NAME bandmatrix_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/bandmatrix_oracle.py
                 $<TARGET_FILE:bandmatrix_oracle_driver>)
set_tests_properties(bandmatrix_oracle PROPERTIES TIMEOUT 120)
