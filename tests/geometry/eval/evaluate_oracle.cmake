# Curve and patch evaluation against scipy's B-splines on homogeneous
# coordinates (Debian's python3-scipy).
add_executable(evaluate_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/evaluate_oracle_driver.cpp)
target_link_libraries(evaluate_oracle_driver PRIVATE geometry)
add_test(NAME evaluate_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/evaluate_oracle.py
                 $<TARGET_FILE:evaluate_oracle_driver>)
set_tests_properties(evaluate_oracle PROPERTIES TIMEOUT 120)
