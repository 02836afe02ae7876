# Bernstein polynomials and Bezier spans against numpy, scipy and shapely
# (Debian's python3-numpy, python3-scipy, python3-shapely).
kurvo_oracle(bezier_oracle SCRIPT bezier_oracle.py SOURCES bezier_oracle_driver.cpp
  LIBS geometry DRIVER bezier_oracle_driver MODES hull flat rational TIMEOUT 300)
