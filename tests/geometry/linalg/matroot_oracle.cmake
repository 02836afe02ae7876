# Eigenvalues, Jordan decomposition and matrix roots checked against numpy and
# scipy: a small driver answers requests that matroot_oracle.py generates.
kurvo_oracle(matroot_oracle SCRIPT matroot_oracle.py SOURCES matroot_oracle_driver.cpp
  LIBS geometry DRIVER matroot_oracle_driver)
