#ifndef qelNormal_h
#define qelNormal_h

#include <vector>

#include "qelTypes.h"

class qelError;

/// The standard normal distribution function Phi and its derivative. In the
/// centre Phi(x) = 1/2 +- 1/2 P(1/2, x^2/2) with the regularised incomplete
/// gamma function; beyond +-6 an asymptotic tail series.
class qelNormalCdf {
 public:
  qelNormalCdf();
  /// Phi(x); 0 after an error (also when err is already set on entry).
  qelReal operator()(qelReal x, qelError*& err);
  /// The density phi(x); err is neither read nor set.
  qelReal derivative(qelReal x, qelError*& err);
  /// Regularised lower incomplete gamma function P(a, x).
  qelReal gammp(qelReal a, qelReal x, qelError*& err);
  /// P(a, x) by its series.
  qelReal gser(qelReal a, qelReal x, qelError*& err);
  /// Q(a, x) = 1 - P(a, x) by its continued fraction.
  qelReal gcf(qelReal a, qelReal x, qelError*& err);
  /// ln Gamma(xx) for xx > 0 (Lanczos).
  qelReal gammln(qelReal xx);

 private:
  double piValue;
  unsigned short maxIterations;
  double epsilon;
  double tinyValue;
  double sqrtTwoPi;
  std::vector<double> lanczosCoefficients;
  double oneDivSqrtTwoPi;
};

/// The standard normal density, 0 outside [-40, 40].
class qelNormalPdf {
 public:
  qelNormalPdf();
  qelReal operator()(qelReal x);

 private:
  double piValue;
  double oneDivSqrtTwoPi;
};

/// Two-sided p-value 2 (1 - Phi(t)) of a t statistic given as its absolute
/// value; 0 when t > 5.9.
qelReal qelPValue(qelReal t, qelError*& err);

#endif
