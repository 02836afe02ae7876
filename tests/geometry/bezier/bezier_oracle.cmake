# Bernstein polynomials and Bezier spans against numpy, scipy and shapely
# (Debian's python3-numpy, python3-scipy, python3-shapely).
add_executable(bezier_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/bezier_oracle_driver.cpp)
target_link_libraries(bezier_oracle_driver PRIVATE geometry)
foreach(mode hull flat rational)
  add_test(NAME bezier_oracle_${mode}
           COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/bezier_oracle.py
                   $<TARGET_FILE:bezier_oracle_driver> ${mode})
  set_tests_properties(bezier_oracle_${mode} PROPERTIES TIMEOUT 300)
endforeach()
