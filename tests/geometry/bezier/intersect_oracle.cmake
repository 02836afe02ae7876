# Plane curve intersections against shapely (crossings of densely sampled
# polylines) refined with scipy (Debian's python3-shapely, python3-scipy).
kurvo_oracle(intersect_oracle SCRIPT intersect_oracle.py SOURCES intersect_oracle_driver.cpp
  LIBS geometry DRIVER intersect_oracle_driver TIMEOUT 300)
