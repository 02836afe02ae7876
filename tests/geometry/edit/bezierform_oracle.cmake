# Exact degree elevation, Bezier form and interpolation against numpy/scipy
# (Debian's python3-numpy and python3-scipy): B-spline evaluation of the
# records before and after, Bernstein elevation of every Bezier span, and
# scipy's interpolating splines.
add_executable(bezierform_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/bezierform_oracle_driver.cpp)
target_link_libraries(bezierform_oracle_driver PRIVATE geometry)
add_test(NAME bezierform_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/bezierform_oracle.py
                 $<TARGET_FILE:bezierform_oracle_driver>)
set_tests_properties(bezierform_oracle PROPERTIES TIMEOUT 120)
