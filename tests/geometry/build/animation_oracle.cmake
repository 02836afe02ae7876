# Animation evaluation against an independent time-curve evaluation and
# blends of the key shapes with numpy/scipy (Debian's python3-numpy and
# python3-scipy).
add_executable(animation_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/animation_oracle_driver.cpp)
target_link_libraries(animation_oracle_driver PRIVATE geometry)
add_test(NAME animation_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/animation_oracle.py
                 $<TARGET_FILE:animation_oracle_driver>)
set_tests_properties(animation_oracle PROPERTIES TIMEOUT 120)
