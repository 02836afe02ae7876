# Curve and patch evaluation against scipy's B-splines on homogeneous
# coordinates (Debian's python3-scipy).
kurvo_oracle(evaluate_oracle SCRIPT evaluate_oracle.py SOURCES evaluate_oracle_driver.cpp
  LIBS geometry DRIVER evaluate_oracle_driver)
