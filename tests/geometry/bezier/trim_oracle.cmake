# Orientation, point-in-loop classification over span buffers and curve
# reversal against shapely and scipy (Debian's python3-shapely, python3-scipy).
add_executable(trim_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/trim_oracle_driver.cpp)
target_link_libraries(trim_oracle_driver PRIVATE geometry)
add_test(NAME trim_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/trim_oracle.py $<TARGET_FILE:trim_oracle_driver>)
set_tests_properties(trim_oracle PROPERTIES TIMEOUT 300)
