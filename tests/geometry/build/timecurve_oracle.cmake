# Time-curve evaluation against scipy's B-splines on Hermite curves built
# independently from the keys (Debian's python3-scipy).
add_executable(timecurve_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/timecurve_oracle_driver.cpp)
target_link_libraries(timecurve_oracle_driver PRIVATE geometry)
add_test(NAME timecurve_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/timecurve_oracle.py
                 $<TARGET_FILE:timecurve_oracle_driver>)
set_tests_properties(timecurve_oracle PROPERTIES TIMEOUT 120)
