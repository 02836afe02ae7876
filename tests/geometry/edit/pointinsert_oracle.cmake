# Knot insertion and splitting against scipy (Debian's python3-scipy):
# FITPACK's knot insertion for open curves, B-spline evaluation of the
# original and the refined or split curves for closed ones.
kurvo_oracle(pointinsert_oracle SCRIPT pointinsert_oracle.py SOURCES pointinsert_oracle_driver.cpp
  LIBS geometry DRIVER pointinsert_oracle_driver)
