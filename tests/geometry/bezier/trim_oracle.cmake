# Orientation, point-in-loop classification over span buffers and curve
# reversal against shapely and scipy (Debian's python3-shapely, python3-scipy).
kurvo_oracle(trim_oracle SCRIPT trim_oracle.py SOURCES trim_oracle_driver.cpp
  LIBS geometry DRIVER trim_oracle_driver TIMEOUT 300)
