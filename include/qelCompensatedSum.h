#ifndef qelCompensatedSum_h
#define qelCompensatedSum_h

#include <cmath>

#include "qelTypes.h"

/**
 * A sum of many terms with a running compensation (Neumaier): over
 * millions of terms the rounding of a plain sum reaches the size of the
 * change between two close trial points (at a million rows of ln(1/3) it
 * is 2e-5 off), while the compensated total stays within a rounding or two
 * of the exact sum.
 *
 * The likelihood sums its items with it, and so do the equal-shares and
 * constants-only log-likelihoods and the sample's weighted counts behind
 * the latter; the generated estimator sums each block of its sample with
 * it and adds the blocks' totals with their compensations in block order,
 * so that its values are the sample's sum to a rounding or two, the same
 * bits at every number of threads. Inline: the
 * likelihood pass adds one term per item.
 */
class qelCompensatedSum {
 public:
  void add(qelReal term) { add(sum, compensation, term); }
  /// The plain running sum, without the compensation.
  qelReal running() const { return sum; }
  /// The compensated total; the running sum when the compensation is not
  /// finite (a term that is not finite, which the caller tests).
  qelReal total() const { return total(sum, compensation); }

  /// The same on a running sum and a compensation that the caller holds
  /// (the likelihood pass keeps its running sum in the likelihood).
  static void add(qelReal& sum, qelReal& compensation, qelReal term) {
    const qelReal t = sum + term;
    compensation += (std::fabs(sum) >= std::fabs(term)) ? (sum - t) + term
                                                        : (term - t) + sum;
    sum = t;
  }
  static qelReal total(qelReal sum, qelReal compensation) {
    return std::isfinite(compensation) ? sum + compensation : sum;
  }

 private:
  qelReal sum = 0.0;
  qelReal compensation = 0.0;
};

#endif
