#ifndef trBounds_h
#define trBounds_h

#include "qelError.h"
#include "qelTypes.h"
#include "trVector.h"

/**
 * Box bounds of the trust-region library, l <= x <= u, one pair per
 * variable. A variable without bounds has -qelMaxReal and +qelMaxReal. The
 * run driver fills the box of an estimation; the estimation problem
 * borrows it, and the Hessian operators use the activity status to keep
 * the free variables only.
 */
class trBounds {
 public:
  /// Where one variable stands with respect to its bounds.
  enum qelActivityStatus { qelLOWER = 0, qelUPPER = 1, qelFREE = 2 };

  /// n variables without bounds.
  explicit trBounds(unsigned long n);
  /// Copies of both vectors.
  trBounds(const trVector& lower, const trVector& upper);

  /// Sets the bounds of variable i; refuses an index out of range and
  /// l > u, leaving the box unchanged.
  void setBounds(unsigned long i, qelReal l, qelReal u, qelError*& err);
  /// l_i <= x_i <= u_i for every i, compared exactly.
  qelBoolean isFeasible(const trVector& x, qelError*& err) const;
  /// Bound of variable i; 0.0 and an error when i is out of range.
  qelReal getLower(unsigned long i, qelError*& err) const;
  qelReal getUpper(unsigned long i, qelError*& err) const;
  unsigned long getDimension() const;
  trVector getLowerVector() const;
  trVector getUpperVector() const;

 private:
  trVector lower;
  trVector upper;
};

#endif
