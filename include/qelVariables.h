#ifndef qelVariables_h
#define qelVariables_h

#include <ostream>
#include <vector>

#include "qelTypes.h"

/// The system's vector of reals: parameters, gradients, steps, bounds, draws.
typedef std::vector<qelReal> qelVariables;

/// Element-wise negation.
qelVariables operator-(const qelVariables& x);
/// Element-wise difference.
qelVariables operator-(const qelVariables& x, const qelVariables& y);
/// Element-wise sum. Vectors of different lengths cannot be combined: the
/// difference, the sum and operator+= end the process after a fatal message.
qelVariables operator+(const qelVariables& x, const qelVariables& y);
/// a times every element of x.
qelVariables operator*(double a, const qelVariables& x);
/// Every element of x divided by a.
qelVariables operator/(const qelVariables& x, const double& a);
qelVariables& operator+=(qelVariables& x, const qelVariables& y);
/// On a length mismatch, warns and leaves x unchanged.
qelVariables& operator-=(qelVariables& x, const qelVariables& y);
/// Scales in single precision: each element rounded to float, times a.
qelVariables& operator*=(qelVariables& x, float a);
/// Scales by the single-precision reciprocal of a.
qelVariables& operator/=(qelVariables& x, float a);
/// x[i] += a * y[i] for every index; vectors of different lengths end the
/// process as with operator+=.
void x_plus_ay(qelVariables& x, float a, const qelVariables& y);

/// Orders by length, then lexicographically by absolute values.
class compSymmetric {
 public:
  bool operator()(const qelVariables& a, const qelVariables& b);
};

/// "(" followed by each element and a tab, then ")"; nothing when empty.
std::ostream& operator<<(std::ostream& str, const qelVariables& x);

#endif
