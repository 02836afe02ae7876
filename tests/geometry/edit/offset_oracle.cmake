# Offsets of curves and patches against an independent numpy/scipy
# construction of the offset points (Debian's python3-scipy).
kurvo_oracle(offset_oracle SCRIPT offset_oracle.py SOURCES offset_oracle_driver.cpp
  LIBS geometry DRIVER offset_oracle_driver)
