/*
 * Provides element-wise arithmetic, an ordering and text output for vectors of reals. The
 * operators on two vectors compare the sizes before touching an element; a mismatch goes to
 * endOnMismatch, except in operator-=, which warns and carries on. The binary operators compute in
 * double precision, whereas the in-place scaling by a float works on elements narrowed to float.
 */
#include "qelVariables.h"

#include <cmath>
#include <sstream>

#include "qelDisplay.h"

namespace {

void reportSizes(const qelVariables& x, const qelVariables& y) {
  DEBUG_MESSAGE("Size x = " << static_cast<unsigned long>(x.size())
                            << " Size y = "
                            << static_cast<unsigned long>(y.size()));
}

// Vectors of different lengths cannot be combined element-wise: the result
// would be meaningless, so the process ends.
void endOnMismatch(const qelVariables& x, const qelVariables& y) {
  reportSizes(x, y);
  FATAL_MESSAGE("Inconsistent sizes. Unpredictible result.");
}

}  // namespace

qelVariables operator-(const qelVariables& x) {
  qelVariables result(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    result[i] = -x[i];
  }
  return result;
}

qelVariables operator-(const qelVariables& x, const qelVariables& y) {
  if (x.size() != y.size()) {
    // The contents of both operands are written out before the sizes, to help find where the two
    // vectors came from.
    std::ostringstream xs;
    xs << x;
    std::ostringstream ys;
    ys << y;
    DEBUG_MESSAGE("x= " << xs.str());
    DEBUG_MESSAGE("y= " << ys.str());
    endOnMismatch(x, y);
  }
  qelVariables result(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    result[i] = x[i] - y[i];
  }
  return result;
}

qelVariables operator+(const qelVariables& x, const qelVariables& y) {
  if (x.size() != y.size()) {
    endOnMismatch(x, y);
  }
  qelVariables result(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    result[i] = x[i] + y[i];
  }
  return result;
}

qelVariables operator*(double a, const qelVariables& x) {
  qelVariables result(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    result[i] = x[i] * a;
  }
  return result;
}

qelVariables operator/(const qelVariables& x, const double& a) {
  qelVariables result(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    result[i] = x[i] / a;
  }
  return result;
}

qelVariables& operator+=(qelVariables& x, const qelVariables& y) {
  if (x.size() != y.size()) {
    endOnMismatch(x, y);
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += y[i];
  }
  return x;
}

qelVariables& operator-=(qelVariables& x, const qelVariables& y) {
  if (x.size() != y.size()) {
    // Unlike operator+=, a mismatch here returns x unchanged, and the warning is the only sign of
    // it.
    WARNING("Inconsistent sizes. Unpredictible result.");
    reportSizes(x, y);
    return x;
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] -= y[i];
  }
  return x;
}

qelVariables& operator*=(qelVariables& x, float a) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Narrowing rounds the element to about seven significant digits, so even a factor of 1 can
    // change it, and the result can differ from that of operator*.
    float element = static_cast<float>(x[i]);
    // The product of two floats is exact in double precision.
    x[i] = static_cast<double>(element) * static_cast<double>(a);
  }
  return x;
}

// Multiplies by a reciprocal rounded to float, so the quotient is not exact: 3 divided by 3 gives
// about 1.00000003.
qelVariables& operator/=(qelVariables& x, float a) {
  float reciprocal = static_cast<float>(1.0 / static_cast<double>(a));
  return x *= reciprocal;
}

// Updates x in place and, unlike operator*=, keeps the elements in double: x = (1, 2), a = 0.5 and
// y = (4, 6) give (3, 5).
void x_plus_ay(qelVariables& x, float a, const qelVariables& y) {
  if (x.size() != y.size()) {
    endOnMismatch(x, y);
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += static_cast<double>(a) * y[i];
  }
}

// Compares magnitudes lexicographically, the first differing one deciding. (1, -2) and (-1, 2) are
// therefore equivalent, and a set ordered by this functor keeps only one of them. A shorter vector
// comes before a longer one, with a warning.
bool compSymmetric::operator()(const qelVariables& a, const qelVariables& b) {
  if (a.size() < b.size()) {
    WARNING("Incompatible sizes");
    return true;
  }
  if (a.size() > b.size()) {
    WARNING("Incompatible sizes");
    return false;
  }
  for (std::size_t k = 0; k < a.size(); ++k) {
    qelReal absA = std::fabs(a[k]);
    qelReal absB = std::fabs(b[k]);
    if (absA < absB) {
      return true;
    }
    if (absA > absB) {
      return false;
    }
  }
  // Equal magnitudes must give false both ways, as sorted containers require of a strict ordering.
  return false;
}

// An empty vector writes nothing, not even the parentheses; otherwise a tab follows each element,
// the last one included.
std::ostream& operator<<(std::ostream& str, const qelVariables& x) {
  if (x.empty()) {
    return str;
  }
  str << "(";
  for (std::size_t i = 0; i < x.size(); ++i) {
    str << x[i] << '\t';
  }
  str << ")";
  return str;
}
