# Animation evaluation against an independent time-curve evaluation and
# blends of the key shapes with numpy/scipy (Debian's python3-numpy and
# python3-scipy).
kurvo_oracle(animation_oracle SCRIPT animation_oracle.py SOURCES animation_oracle_driver.cpp
  LIBS geometry DRIVER animation_oracle_driver)
