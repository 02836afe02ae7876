# Exact degree elevation, Bezier form and interpolation against numpy/scipy
# (Debian's python3-numpy and python3-scipy): B-spline evaluation of the
# records before and after, Bernstein elevation of every Bezier span, and
# scipy's interpolating splines.
kurvo_oracle(bezierform_oracle SCRIPT bezierform_oracle.py SOURCES bezierform_oracle_driver.cpp
  LIBS geometry DRIVER bezierform_oracle_driver)
