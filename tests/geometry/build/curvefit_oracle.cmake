# Stroke fitting: every digitised point must lie within the fitting tolerance
# of the resulting curve, measured on a dense scipy B-spline sampling.
add_executable(curvefit_oracle_driver ${CMAKE_CURRENT_LIST_DIR}/curvefit_oracle_driver.cpp)
target_link_libraries(curvefit_oracle_driver PRIVATE geometry)
add_test(NAME curvefit_oracle
         COMMAND ${KURVO_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/curvefit_oracle.py
                 $<TARGET_FILE:curvefit_oracle_driver>)
set_tests_properties(curvefit_oracle PROPERTIES TIMEOUT 180)
