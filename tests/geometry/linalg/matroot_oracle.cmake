# Eigenvalues, Jordan decomposition and matrix roots checked against numpy and
# scipy: a small driver answers requests that matroot_oracle.py generates.
kurvo_oracle(matroot_oracle SCRIPT matroot_oracle.py SOURCES matroot_oracle_driver.cpp
  LIBS geometry DRIVER matroot_oracle_driver)
# Every root 1/k (k = 2 .. 41) that matroot accepts for a nearly defective
# transform gives the matrix back; the same driver answers.
kurvo_oracle(matroot_roots_oracle SCRIPT matroot_roots_oracle.py DRIVER matroot_oracle_driver)
