# Matrix routines checked against numpy: a small driver answers requests that
# matrix_oracle.py generates and verifies.
kurvo_oracle(matrix_oracle SCRIPT matrix_oracle.py SOURCES matrix_oracle.cpp LIBS geometry)
