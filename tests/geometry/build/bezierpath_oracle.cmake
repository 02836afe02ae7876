# Bezier paths turned into NURBS curves, compared with an independent
# Bernstein evaluation of the segments (numpy) and a B-spline evaluation of
# the curves (scipy).
kurvo_oracle(bezierpath_oracle SCRIPT bezierpath_oracle.py SOURCES bezierpath_oracle_driver.cpp
  LIBS geometry DRIVER bezierpath_oracle_driver)
