# Bezier paths turned into NURBS curves, compared with an independent
# Bernstein evaluation of the segments (numpy) and a B-spline evaluation of
# the curves (scipy).
add_executable(bezierpath_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/bezierpath_oracle_driver.cpp)
target_link_libraries(bezierpath_oracle_driver PRIVATE geometry)
add_test(NAME bezierpath_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/bezierpath_oracle.py
                 $<TARGET_FILE:bezierpath_oracle_driver>)
set_tests_properties(bezierpath_oracle PROPERTIES TIMEOUT 120)
