# Time-curve evaluation against scipy's B-splines on Hermite curves built
# independently from the keys (Debian's python3-scipy).
kurvo_oracle(timecurve_oracle SCRIPT timecurve_oracle.py SOURCES timecurve_oracle_driver.cpp
  LIBS geometry DRIVER timecurve_oracle_driver)
