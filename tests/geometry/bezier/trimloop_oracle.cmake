# Nesting, orientation and validity of random sets of trim loops against
# shapely (Debian's python3-shapely, python3-scipy).
add_executable(trimloop_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/trimloop_oracle_driver.cpp)
target_link_libraries(trimloop_oracle_driver PRIVATE geometry)
add_test(NAME trimloop_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/trimloop_oracle.py $<TARGET_FILE:trimloop_oracle_driver>)
set_tests_properties(trimloop_oracle PROPERTIES TIMEOUT 300)
