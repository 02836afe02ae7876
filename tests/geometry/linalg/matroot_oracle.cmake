# Eigenvalues, Jordan decomposition and matrix roots checked against numpy and
# scipy: a small driver answers requests that matroot_oracle.py generates.
add_executable(matroot_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/matroot_oracle_driver.cpp)
target_link_libraries(matroot_oracle_driver PRIVATE geometry)
add_test(NAME matroot_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/matroot_oracle.py $<TARGET_FILE:matroot_oracle_driver>)
set_tests_properties(matroot_oracle PROPERTIES TIMEOUT 120)
