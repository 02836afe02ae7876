# Knot-vector operations against scipy's B-splines (Debian's python3-scipy):
# span search by the support of the basis, Greville abscissae by linear
# precision, insertion and splitting by FITPACK's knot insertion, Bezier,
# raised, merged and localised vectors by exact least-squares refits.
add_executable(knotvector_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/knotvector_oracle_driver.cpp)
target_link_libraries(knotvector_oracle_driver PRIVATE geometry)
add_test(NAME knotvector_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/knotvector_oracle.py
                 $<TARGET_FILE:knotvector_oracle_driver>)
set_tests_properties(knotvector_oracle PROPERTIES TIMEOUT 120)
