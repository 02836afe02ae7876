# Knot insertion and splitting against scipy (Debian's python3-scipy):
# FITPACK's knot insertion for open curves, B-spline evaluation of the
# original and the refined or split curves for closed ones.
add_executable(pointinsert_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/pointinsert_oracle_driver.cpp)
target_link_libraries(pointinsert_oracle_driver PRIVATE geometry)
add_test(NAME pointinsert_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/pointinsert_oracle.py
                 $<TARGET_FILE:pointinsert_oracle_driver>)
set_tests_properties(pointinsert_oracle PROPERTIES TIMEOUT 120)
