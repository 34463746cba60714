#ifndef trBounds_h
#define trBounds_h

#include <deque>
#include <functional>
#include <ostream>
#include <queue>
#include <utility>
#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/// One break point of a projected path: the step length along the
/// direction and the index of the variable that stops there.
typedef std::pair<qelReal, unsigned long> trBreakPoint;

/// Break points handed out by increasing step length, equal lengths by
/// increasing index.
typedef std::priority_queue<trBreakPoint, std::deque<trBreakPoint>,
                            std::greater<trBreakPoint> >
    trBreakPointQueue;

/**
 * Box of the trust-region library: one lower and one upper bound per
 * variable, l <= x <= u. The run driver builds the box of the estimated
 * parameters; each simple-bounds optimiser builds its own from the
 * problem's bound vectors. The subproblem solvers project points on it,
 * classify variables by activity, cut steps at its faces and walk the break
 * points of the projected gradient path. In each iteration the optimiser
 * also derives from it the box of the step of the free variables.
 *
 * The dimension is the length of the lower-bound vector. An open bound is
 * -qelMaxReal or +qelMaxReal. Feasibility tests are exact.
 */
class trBounds {
 public:
  /// Where one variable stands with respect to its bounds.
  enum qelActivityStatus { qelLOWER = 0, qelUPPER = 1, qelFREE = 2 };

  /// n variables without bounds.
  explicit trBounds(unsigned long n);
  /// Copies of the two bound vectors. Vectors of different lengths are an
  /// error: the box is then of dimension 0.
  trBounds(const trVector& lowerBounds, const trVector& upperBounds,
           qelError*& err);
  /// The box of the steps s of the free variables, in increasing index
  /// order, such that center + s stays in bounds and |s_k| <= radius. The
  /// center must be feasible, the radius positive and the activity of the
  /// length of the center; otherwise err is set and the box is of
  /// dimension 0.
  trBounds(const trBounds& bounds, const trVector& center,
           const std::vector<qelActivityStatus>& activity, qelReal radius,
           qelError*& err);

  /// Sets both bounds of variable i; refuses i >= n and lower > upper.
  void setBounds(unsigned long i, qelReal lowerBound, qelReal upperBound,
                 qelError*& err);
  /// qelTRUE when l_i <= x_i <= u_i for every i (NaN passes). A size
  /// mismatch is an error and gives qelFALSE.
  qelBoolean isFeasible(const trVector& x, qelError*& err) const;
  /// Bound of variable i; 0.0 and an error for i >= n.
  qelReal getLower(unsigned long i, qelError*& err) const;
  qelReal getUpper(unsigned long i, qelError*& err) const;
  unsigned long getDimension() const;
  /// The point of the box nearest to x. A size mismatch sets err, is not
  /// reported here, and gives an empty vector.
  trVector getProjection(const trVector& x, qelError*& err) const;
  /// The projected gradient of the box at x, componentwise: g_i, or 0 for
  /// a variable on a bound (within qelEPSILON, as getActivity) that a step
  /// along -g would take out of the box. Unlike P(x - g) - x it does not
  /// shrink with the distance to a bound, so that an optimality test on it
  /// does not depend on how wide the box is. A size mismatch of x or g
  /// sets err, is not reported here, and gives an empty vector.
  trVector getProjectedGradient(const trVector& x, const trVector& g,
                                qelError*& err) const;

  /// The largest step t along d that keeps x + t d in the box (qelMaxReal
  /// when nothing limits it). When result is given it receives x + t d,
  /// the blocking component exactly on its bound; result may be &x. Size
  /// errors are left to the caller to report; 0.0 on failure.
  qelReal getMaxStep(const trVector& x, const trVector& d, trVector* result,
                     qelError*& err) const;

  /// For every variable, the step along d at which x_i + t d_i reaches the
  /// box cut by the infinity-norm trust region of the given radius around
  /// x. A direction component within qelEPSILON of zero gives 0. Empty
  /// queue on failure.
  trBreakPointQueue getBreakPoints(const trVector& x, const trVector& d,
                                   qelReal radius, qelError*& err) const;

  /// The activity of each variable of a feasible x. A component within
  /// qelEPSILON of a bound is moved exactly onto it (the lower bound
  /// first). Empty on failure, x then unchanged.
  std::vector<qelActivityStatus> getActivity(trVector& x,
                                             qelError*& err) const;
  trVector getLowerVector() const;
  trVector getUpperVector() const;

 private:
  friend std::ostream& operator<<(std::ostream& os, const trBounds& b);

  trVector lower;
  trVector upper;
};

/// One line per variable: "l <= x[i] <= u".
std::ostream& operator<<(std::ostream& os, const trBounds& b);

#endif
