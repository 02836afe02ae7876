# The banded solver against numpy.linalg.solve on the systems that B-spline
# interpolation makes (open and closed, orders 2 to 6) and on singular ones.
kurvo_oracle(bandmatrix_oracle SCRIPT bandmatrix_oracle.py SOURCES bandmatrix_oracle_driver.cpp
  LIBS geometry DRIVER bandmatrix_oracle_driver)
