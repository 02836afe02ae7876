# Stroke fitting: every digitised point must lie within the fitting tolerance
# of the resulting curve, measured on a dense scipy B-spline sampling.
kurvo_oracle(curvefit_oracle SCRIPT curvefit_oracle.py SOURCES curvefit_oracle_driver.cpp
  LIBS geometry DRIVER curvefit_oracle_driver TIMEOUT 180)
