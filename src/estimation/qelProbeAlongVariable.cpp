// One evaluation of the minimised function with one variable moved across
// its box, which tells a variable that the log-likelihood does not see
// from one along which it rose to where the optimiser stopped.

#include "qelProbeAlongVariable.h"

#include <algorithm>
#include <cmath>

#include "trFunction.h"

// Tells how the function responds when one coordinate moves. Three helpers pick the destination
// within the box, changeAt evaluates a copy of x moved there, and probe and isLowerAt judge the
// difference from fx against a relative tolerance.
qelReal qelProbeAlongVariable::across(qelReal x, qelReal lower,
                                     qelReal upper) {
  // The negated comparison also catches NaN bounds.
  if (!(lower <= upper) || !std::isfinite(x)) return x;
  qelReal to = x;
  for (const qelReal candidate : {0.0, lower, upper}) {
    const bool within = lower <= candidate && candidate <= upper;
    // The farthest finite candidate wins: x = 2 in [-1, 10] goes to 10. With none, x itself is
    // returned, which changeAt refuses.
    if (within && std::isfinite(candidate) &&
        std::fabs(candidate - x) > std::fabs(to - x)) {
      to = candidate;
    }
  }
  return to;
}

// The point of the box nearest zero: [2, 5] gives 2, [-3, -1] gives -1.
qelReal qelProbeAlongVariable::toward(qelReal x, qelReal lower,
                                     qelReal upper) {
  if (!(lower <= upper)) return x;
  return std::min(std::max(0.0, lower), upper);
}

bool qelProbeAlongVariable::changeAt(trFunction& f, const trVector& x,
                                     unsigned long i, qelReal to, qelReal fx,
                                     qelReal* change, qelError*& err) {
  if (i >= x.size() || !std::isfinite(fx) || to == x[i]) return false;
  trVector moved = x;
  moved[i] = to;
  qelBoolean success = qelTRUE;
  const qelReal value = f.getFunction(&moved, &success, err);
  if (err != NULL || !success || !std::isfinite(value)) return false;
  *change = value - fx;
  return true;
}

qelProbeAlongVariable::Finding qelProbeAlongVariable::probe(
    trFunction& f, const trVector& x, unsigned long i, qelReal to,
    qelReal fx, qelError*& err) {
  qelReal change = 0.0;
  if (!changeAt(f, x, i, to, fx, &change, err)) return Finding::Unknown;
  // The tolerance is absolute while |fx| is below 1 and relative above.
  if (std::fabs(change) <= rounding * std::max(1.0, std::fabs(fx))) {
    return Finding::Unchanged;
  }
  return (change > 0.0 && std::fabs(to) < std::fabs(x[i])) ? Finding::Risen
                                                           : Finding::Changed;
}

// Doubles x within the box: 3 in [0, 5] gives 5.
qelReal qelProbeAlongVariable::farther(qelReal x, qelReal lower,
                                      qelReal upper) {
  if (!(lower <= upper) || !std::isfinite(x)) return x;
  return std::min(std::max(2.0 * x, lower), upper);
}

// A failed evaluation counts as not lower.
bool qelProbeAlongVariable::isLowerAt(trFunction& f, const trVector& x,
                                      unsigned long i, qelReal to,
                                      qelReal fx, qelError*& err) {
  qelReal change = 0.0;
  return changeAt(f, x, i, to, fx, &change, err) &&
         change < -rounding * std::max(1.0, std::fabs(fx));
}
