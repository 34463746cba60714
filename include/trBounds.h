#ifndef trBounds_h
#define trBounds_h

/**
 * Box bounds of the trust-region library. For now it carries the activity
 * status of a variable, with which the Hessian operators are restricted to
 * the free variables of a box.
 */
class trBounds {
 public:
  /// Where one variable stands with respect to its bounds.
  enum qelActivityStatus { qelLOWER = 0, qelUPPER = 1, qelFREE = 2 };
};

#endif
