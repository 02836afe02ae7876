# Plane curve intersections against shapely (crossings of densely sampled
# polylines) refined with scipy (Debian's python3-shapely, python3-scipy).
add_executable(intersect_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/intersect_oracle_driver.cpp)
target_link_libraries(intersect_oracle_driver PRIVATE geometry)
add_test(NAME intersect_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/intersect_oracle.py $<TARGET_FILE:intersect_oracle_driver>)
set_tests_properties(intersect_oracle PROPERTIES TIMEOUT 300)
