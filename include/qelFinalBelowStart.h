#ifndef qelFinalBelowStart_h
#define qelFinalBelowStart_h

#include "qelTypes.h"

/**
 * Whether an estimation ended below the log-likelihood of its starting
 * point by more than the rounding of the two evaluations. Each is a sum
 * over the observations of terms computed to a few units of double
 * precision, compensated, whose rounding is about 1e-15 of its size: a
 * drop beyond 1e-12 of the initial log-likelihood (or 1e-12, where it lies
 * within 1 of 0) is a worse point, never rounding, however small the drop
 * is against what the reports show.
 *
 * The run driver measures every run with it, when the start met the
 * constraints, and says a drop in the diagnostic and a warning.
 */
class qelFinalBelowStart {
 public:
  qelFinalBelowStart(qelReal initial, qelReal final);

  /// The initial log-likelihood minus the final one.
  qelReal drop() const { return difference; }
  /// The drop exceeds the rounding (false when either is not a number).
  bool isBelow() const { return below; }

  /// The largest drop, relative to max(1, |initial|), that is rounding.
  static constexpr qelReal rounding = 1e-12;

 private:
  qelReal difference;
  bool below;
};

#endif
