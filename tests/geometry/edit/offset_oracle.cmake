# Offsets of curves and patches against an independent numpy/scipy
# construction of the offset points (Debian's python3-scipy).
add_executable(offset_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/offset_oracle_driver.cpp)
target_link_libraries(offset_oracle_driver PRIVATE geometry)
add_test(NAME offset_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/offset_oracle.py
                 $<TARGET_FILE:offset_oracle_driver>)
set_tests_properties(offset_oracle PROPERTIES TIMEOUT 120)
