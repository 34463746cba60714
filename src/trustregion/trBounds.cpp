// Box of the trust-region library: construction, bounds, feasibility,
// projection, activity, the step box of the free variables, the largest
// step along a direction and the break points of the projected path.
#include "trBounds.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"

namespace {

// "<name> is of size <actual> and should be <expected>".
qelError* sizeError(const char* name, unsigned long actual,
                    unsigned long expected) {
  std::ostringstream str;
  str << name << " is of size " << actual << " and should be " << expected;
  return new qelErrMiscError(str.str());
}

// The error of an index outside 0 to n-1.
qelError* indexError(unsigned long i, unsigned long n) {
  return new qelErrOutOfRange<unsigned long>(i, 0, n - 1);
}

// The error of a radius that is not positive (NaN included).
qelError* radiusError(qelReal radius) {
  return new qelErrOutOfRange<qelReal>(radius, 0.0, qelMaxReal);
}

}  // namespace

// The extreme values stand for absent bounds. lower and upper must keep the same length, because
// getDimension reads lower alone.
trBounds::trBounds(unsigned long n) : lower(n, -qelMaxReal), upper(n, qelMaxReal) {}

trBounds::trBounds(const trVector& lowerBounds, const trVector& upperBounds,
                   qelError*& err) {
  // On a mismatch both vectors stay empty, so the box has dimension 0 and err is set.
  if (lowerBounds.size() != upperBounds.size()) {
    std::ostringstream str;
    str << "Lower bounds are of size " << lowerBounds.size()
        << " and upper bounds of size " << upperBounds.size();
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  lower = lowerBounds;
  upper = upperBounds;
}

// Builds the box of steps from center, limited by the bounds and the radius, for the free
// variables alone. With bounds 0 and 10, center 3 and radius 5, the step lies between max(-3, -5)
// = -3 and min(7, 5) = 5. As center is feasible and the radius positive, the zero step is inside.
trBounds::trBounds(const trBounds& bounds, const trVector& center,
                   const std::vector<qelActivityStatus>& activity,
                   qelReal radius, qelError*& err) {
  // A local error keeps err free for the single message about the center.
  qelError* feasibilityError = NULL;
  if (!bounds.isFeasible(center, feasibilityError)) {
    // The size error of the feasibility test, if any, is replaced.
    delete feasibilityError;
    err = new qelErrMiscError("Center of trust region must be feasible");
    WARNING(err->describe());
    return;
  }
  if (!(radius > 0.0)) {
    err = radiusError(radius);
    WARNING(err->describe());
    return;
  }
  const unsigned long n = center.size();
  if (activity.size() != n) {
    err = sizeError("Activity", activity.size(), n);
    WARNING(err->describe());
    return;
  }
  for (unsigned long i = 0; i < n; ++i) {
    // Variables at a bound are left out, so index i of the new box is the i-th free variable, not
    // variable i of the original one.
    if (activity[i] == qelFREE) {
      lower.push_back(qelMax(bounds.lower[i] - center[i], -radius));
      upper.push_back(qelMin(bounds.upper[i] - center[i], radius));
    }
  }
}

void trBounds::setBounds(unsigned long i, qelReal lowerBound,
                         qelReal upperBound, qelError*& err) {
  if (i >= getDimension()) {
    err = indexError(i, getDimension());
    WARNING(err->describe());
    return;
  }
  // Both tests precede the assignments, so a refused call leaves the old bounds in place. Equal
  // bounds are accepted and fix the variable.
  if (lowerBound > upperBound) {
    std::ostringstream str;
    str << "Lower bound " << lowerBound << " is larger than upper bound "
        << upperBound;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  lower[i] = lowerBound;
  upper[i] = upperBound;
}

// The comparison has no tolerance, so a point outside by rounding alone is infeasible. False can
// also mean a wrong size, in which case err is set.
qelBoolean trBounds::isFeasible(const trVector& x, qelError*& err) const {
  const unsigned long n = getDimension();
  if (x.size() != n) {
    err = sizeError("x", x.size(), n);
    WARNING(err->describe());
    return qelFALSE;
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (lower[i] > x[i] || x[i] > upper[i]) {
      return qelFALSE;
    }
  }
  return qelTRUE;
}

qelReal trBounds::getLower(unsigned long i, qelError*& err) const {
  if (i >= getDimension()) {
    err = indexError(i, getDimension());
    WARNING(err->describe());
    // 0 may also be a genuine bound, so the caller has to look at err to tell the cases apart.
    return 0.0;
  }
  return lower[i];
}

qelReal trBounds::getUpper(unsigned long i, qelError*& err) const {
  if (i >= getDimension()) {
    err = indexError(i, getDimension());
    WARNING(err->describe());
    return 0.0;
  }
  return upper[i];
}

unsigned long trBounds::getDimension() const { return lower.size(); }

trVector trBounds::getProjection(const trVector& x, qelError*& err) const {
  const unsigned long n = getDimension();
  if (x.size() != n) {
    err = sizeError("x", x.size(), n);
    return trVector();
  }
  trVector result(n);
  for (unsigned long i = 0; i < n; ++i) {
    if (lower[i] > x[i]) {
      result[i] = lower[i];
    } else if (x[i] > upper[i]) {
      result[i] = upper[i];
    } else {
      result[i] = x[i];
    }
  }
  return result;
}

trVector trBounds::getProjectedGradient(const trVector& x, const trVector& g,
                                        qelError*& err) const {
  const unsigned long n = getDimension();
  if (x.size() != n) {
    err = sizeError("x", x.size(), n);
    return trVector();
  }
  if (g.size() != n) {
    err = sizeError("g", g.size(), n);
    return trVector();
  }
  trVector result(g);
  for (unsigned long i = 0; i < n; ++i) {
    // Descent moves against the gradient, so a positive component at the lower bound would push
    // the variable out and is zeroed. With x at its lower bound 0, a component of 2 becomes 0,
    // while -2 leads inwards and is kept if the upper bound is not near.
    const bool outOfLower = g[i] > 0.0 && x[i] - lower[i] <= qelEPSILON;
    const bool outOfUpper = g[i] < 0.0 && upper[i] - x[i] <= qelEPSILON;
    if (outOfLower || outOfUpper) {
      result[i] = 0.0;
    }
  }
  return result;
}

// Finds the largest alpha for which x + alpha * d stays in the box. With x = (1, 1), d = (1, -2)
// and bounds 0 and 4, the limits are 3 / 1 = 3 and -1 / -2 = 0.5, so alpha is 0.5. A zero
// direction returns qelMaxReal. result may be NULL if the end point is not wanted.
qelReal trBounds::getMaxStep(const trVector& x, const trVector& d,
                             trVector* result, qelError*& err) const {
  const unsigned long n = getDimension();
  if (x.size() != n) {
    err = sizeError("x", x.size(), n);
    return 0.0;
  }
  if (d.size() != n) {
    err = sizeError("d", d.size(), n);
    return 0.0;
  }
  if (result != NULL && result->size() != n) {
    err = sizeError("result", result->size(), n);
    return 0.0;
  }
  if (!isFeasible(x, err)) {
    err = new qelErrMiscError("Unfeasible point");
    WARNING(err->describe());
    return 0.0;
  }
  qelReal alpha = qelMaxReal;
  // The value n means that no variable blocks the step.
  unsigned long blocking = n;
  for (unsigned long i = 0; i < n; ++i) {
    qelReal t;
    if (d[i] > 0.0) {
      t = (upper[i] - x[i]) / d[i];
    } else if (d[i] < 0.0) {
      t = (lower[i] - x[i]) / d[i];
    } else {
      // A coordinate that does not move sets no limit, and skipping it avoids a division by zero.
      continue;
    }
    if (t < alpha) {
      alpha = t;
      blocking = i;
    }
  }
  if (result != NULL) {
    // x is read whole before result changes: result may be &x.
    trVector end = x + alpha * d;
    if (blocking < n) {
      // The blocking coordinate takes the bound itself, as the computed one could miss it by
      // rounding and fail the exact test in isFeasible.
      end[blocking] = (d[blocking] < 0.0) ? lower[blocking] : upper[blocking];
    }
    *result = end;
  }
  return alpha;
}

// Queues one entry per variable: the t at which it meets its bound or the edge of the region along
// d. With x = 1, upper bound 4, radius 2 and d = 0.5, t is min(3, 2) / 0.5 = 4.
trBreakPointQueue trBounds::getBreakPoints(const trVector& x,
                                           const trVector& d, qelReal radius,
                                           qelError*& err) const {
  trBreakPointQueue queue;
  const unsigned long n = getDimension();
  if (!(radius > 0.0)) {
    err = radiusError(radius);
    WARNING(err->describe());
    return queue;
  }
  if (x.size() != n) {
    err = sizeError("x", x.size(), n);
    return queue;
  }
  if (d.size() != n) {
    err = sizeError("d", d.size(), n);
    return queue;
  }
  if (!isFeasible(x, err)) {
    err = new qelErrMiscError("Unfeasible point");
    WARNING(err->describe());
    std::cout << *this;
    return queue;
  }
  for (unsigned long i = 0; i < n; ++i) {
    // A variable whose direction is within qelEPSILON of zero keeps t = 0, which also avoids
    // dividing by a tiny number.
    qelReal t = 0.0;
    if (d[i] > qelEPSILON) {
      t = qelMin(upper[i] - x[i], radius) / d[i];
    } else if (d[i] < -qelEPSILON) {
      t = qelMax(lower[i] - x[i], -radius) / d[i];
    }
    queue.push(trBreakPoint(t, i));
  }
  return queue;
}

// Besides classifying the variables, this changes x: a coordinate within qelEPSILON of a bound is
// moved onto it, so that the status and the value agree exactly.
std::vector<trBounds::qelActivityStatus> trBounds::getActivity(
    trVector& x, qelError*& err) const {
  const unsigned long n = getDimension();
  if (x.size() != n) {
    err = sizeError("x", x.size(), n);
    WARNING(err->describe());
    return std::vector<qelActivityStatus>();
  }
  if (!isFeasible(x, err)) {
    err = new qelErrMiscError("x must be feasible");
    WARNING(err->describe());
    return std::vector<qelActivityStatus>();
  }
  std::vector<qelActivityStatus> activity(n, qelFREE);
  for (unsigned long i = 0; i < n; ++i) {
    // The lower bound is tested first, so a variable with equal bounds is reported as qelLOWER.
    if (std::fabs(x[i] - lower[i]) <= qelEPSILON) {
      activity[i] = qelLOWER;
      x[i] = lower[i];
    } else if (std::fabs(x[i] - upper[i]) <= qelEPSILON) {
      activity[i] = qelUPPER;
      x[i] = upper[i];
    }
  }
  return activity;
}

trVector trBounds::getLowerVector() const { return lower; }

trVector trBounds::getUpperVector() const { return upper; }

std::ostream& operator<<(std::ostream& os, const trBounds& b) {
  for (unsigned long i = 0; i < b.getDimension(); ++i) {
    os << b.lower[i] << " <= x[" << i << "] <= " << b.upper[i] << std::endl;
  }
  return os;
}
