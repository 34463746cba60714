#ifndef qelLegendre_h
#define qelLegendre_h

#include "qelTypes.h"

/// Shifted Legendre polynomials on [0, 1], orthonormal for the uniform
/// density: L_n(x) = sqrt(2n + 1) P_n(2x - 1). The terms of the SNP
/// transform of a random coefficient.
class qelLegendre {
 public:
  qelLegendre();
  qelReal evaluate(unsigned short order, qelReal x) const;

 private:
  qelReal sqrt3;
  qelReal sqrt5;
  qelReal sqrt7;
  qelReal three;
};

#endif
