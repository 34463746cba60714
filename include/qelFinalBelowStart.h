#ifndef qelFinalBelowStart_h
#define qelFinalBelowStart_h

#include "qelTypes.h"

/**
 * Whether an estimation ended below the log-likelihood of its starting
 * point by more than rounding: more than the rounding of the two
 * evaluations (each a compensated sum over the observations, good to about
 * 1e-15 of its size: 1e-12 of the initial log-likelihood, or 1e-12 where it
 * lies within 1 of 0), and more than half a unit of the last decimal with
 * which the reports give the log-likelihood (gevDecimalDigitsStats). A
 * drop within the reports' rounding gives both points the same
 * log-likelihood in every report: SolvOpt, started from a maximum, ends
 * 1e-8 to 1e-7 below it, within its own tolerances, and that is no worse
 * point for a user to see.
 *
 * The run driver compares every run with it, when the start met the
 * constraints: a run that ended below its start reports the start, the
 * best point that it met, and says so with both log-likelihoods, written
 * with the decimals that set them apart (endedBelowText).
 */
class qelFinalBelowStart {
 public:
  /// `decimals`: the decimals of the reports' log-likelihoods (0 when
  /// negative).
  qelFinalBelowStart(qelReal initial, qelReal final, long decimals);

  /// The initial log-likelihood minus the final one.
  qelReal drop() const { return difference; }
  /// The drop exceeds the rounding (false when either is not a number).
  bool isBelow() const { return below; }

  /// The decimals with which fixed notation writes the two log-likelihoods
  /// apart: those of the reports (0 when negative), or more where these
  /// write both alike (a drop just beyond half a unit of their last
  /// decimal), up to maxDecimals.
  long decimalsApart() const;

  /// "It ended at a log-likelihood of F, D below that of its starting
  /// point, I": the final, the drop and the initial log-likelihoods in
  /// fixed notation with decimalsApart() decimals. With `projected`, F is
  /// that of the nearest point that meets the constraints, where the
  /// optimiser ended off them, and the text names that point: "It ended
  /// off the constraints, and the nearest point that meets them has a
  /// log-likelihood of F, ...".
  qelString endedBelowText(bool projected = false) const;
  /// How the end is named before its log-likelihood: " ended at a
  /// log-likelihood of ", or, `projected`, " ended off the constraints, and
  /// the nearest point that meets them has a log-likelihood of ".
  static const char* endedAt(bool projected);

  /// The largest drop, relative to max(1, |initial|), that is rounding of
  /// the two evaluations.
  static constexpr qelReal rounding = 1e-12;
  /// More decimals than a double holds for a log-likelihood beyond 1e-3.
  static constexpr long maxDecimals = 17;

 private:
  qelReal initialValue;
  qelReal finalValue;
  long reportDecimals;
  qelReal difference;
  bool below;
};

#endif
