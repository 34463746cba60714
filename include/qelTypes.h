#ifndef qelTypes_h
#define qelTypes_h

#include <cmath>
#include <limits>
#include <string>

/// The system's real number.
typedef double qelReal;
/// Truth value: qelTRUE (1) or qelFALSE (0).
typedef short qelBoolean;
/// Every name, text and file name.
typedef std::string qelString;

const qelBoolean qelTRUE = 1;
const qelBoolean qelFALSE = 0;

/// Machine epsilon of the double (2 to the power -52).
const qelReal qelEPSILON = 2.220446049250313e-16;
/// Square-root tolerance, kept at this decimal value on purpose.
const qelReal qelSQRT_EPSILON = 1.49012e-08;
/// Largest finite double: stands for an infinitely large value.
const qelReal qelMaxReal = std::numeric_limits<double>::max();
/// Smallest positive normalised double.
const qelReal qelMinReal = std::numeric_limits<double>::min();
/// The id or index value meaning "no such id".
const unsigned long qelBadId = std::numeric_limits<unsigned long>::max();
/// Computed once per source file during static initialisation.
static const qelReal pi = std::acos(-1.0);

/// The larger of two values; the second one on a tie or when the comparison
/// fails (NaN).
template <class T>
T qelMax(T a, T b) {
  return (a > b) ? a : b;
}

/// The smaller of two values; the second one on a tie or when the comparison
/// fails (NaN).
template <class T>
T qelMin(T a, T b) {
  return (a < b) ? a : b;
}

/// -1 for a negative value, +1 otherwise (0, -0 and NaN give +1).
template <class T>
T qelSgn(T x) {
  return (x < 0) ? T(-1) : T(1);
}

/// Holder of log(qelMaxReal), computed once per process.
class qelLogMaxReal {
 public:
  static qelReal the() {
    static qelLogMaxReal* holder = nullptr;
    if (holder == nullptr) {
      holder = new qelLogMaxReal();
    }
    return holder->value;
  }

 private:
  qelLogMaxReal() : value(std::log(qelMaxReal)) {}
  qelReal value;
};

#endif
