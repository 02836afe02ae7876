# Combination of rows of curves and patches onto common knots and order,
# against an independent B-spline evaluation with numpy/scipy (Debian's
# python3-numpy and python3-scipy).
kurvo_oracle(nurbsarray_oracle SCRIPT nurbsarray_oracle.py SOURCES nurbsarray_oracle_driver.cpp
  LIBS geometry DRIVER nurbsarray_oracle_driver)
