# Nesting, orientation and validity of random sets of trim loops against
# shapely (Debian's python3-shapely, python3-scipy).
kurvo_oracle(trimloop_oracle SCRIPT trimloop_oracle.py SOURCES trimloop_oracle_driver.cpp
  LIBS geometry DRIVER trimloop_oracle_driver TIMEOUT 300)
