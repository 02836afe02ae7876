# Knot-vector operations against scipy's B-splines (Debian's python3-scipy):
# span search by the support of the basis, Greville abscissae by linear
# precision, insertion and splitting by FITPACK's knot insertion, Bezier,
# raised, merged and localised vectors by exact least-squares refits.
kurvo_oracle(knotvector_oracle SCRIPT knotvector_oracle.py SOURCES knotvector_oracle_driver.cpp
  LIBS geometry DRIVER knotvector_oracle_driver)
