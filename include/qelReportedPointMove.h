#ifndef qelReportedPointMove_h
#define qelReportedPointMove_h

#include <vector>

#include "qelEstimationResult.h"
#include "qelHeldPointMoves.h"
#include "qelTypes.h"
#include "qelVariables.h"
#include "trVector.h"

/**
 * A move of the reported point that the variance step made between its
 * rounds (qelHeldPointMoves), as the screen and the log say it: from which
 * point, the variables that it holds on their bounds, those that reached a
 * bound without being held, the combination along which steps took it
 * where nothing is held, how the steps ended, and both log-likelihoods
 * with the digits that set them apart. Each clause says only what was
 * done: no held set is named where nothing is held, and no shortfall where
 * the steps reached the maximum that they model.
 *
 * The run driver (qelKestrum::adoptHeldPoint) fills it from what the
 * variance step found, writes its sentence, and hands its name of the
 * point to the results record for the warning of a point that is not a
 * maximum (qelNotMaximumAdvice).
 */
class qelReportedPointMove {
 public:
  using Stop = qelHeldPointMoves::Stop;
  using Shown = qelEstimationResult::ShownPoint;
  /// A variable on one of its bounds, by the name of the report.
  struct OnBound {
    qelString name;
    qelReal bound = 0.0;
    bool upper = false;
  };

  /// The point that the step started from, as the screen names it: "the
  /// optimiser's point", "the nearest point that meets the constraints",
  /// "the starting point".
  qelString from;
  /// The variables held at their bounds at the point moved, and those on
  /// a bound there that were not on it at the point given and are not
  /// held.
  std::vector<OnBound> held;
  std::vector<OnBound> onto;
  /// The variables along which the point moved, where nothing is held
  /// (movedAlong).
  std::vector<qelString> along;
  Stop stop = Stop::NotMoved;
  /// The log-likelihoods at the point given and at the point moved.
  qelReal fromLogLikelihood = 0.0;
  qelReal toLogLikelihood = 0.0;
  /// The sentence goes to the screen (it moves what the reports write),
  /// or to the debug log alone.
  bool shownOnScreen = false;

  /// The sentence of the move, for the screen and the log.
  qelString sentence() const;
  /// The point that the reports show, as the results record names it.
  Shown shown() const;
  /// Its name in the warning of a point that is not a maximum, where the
  /// record has no fixed name for it (Shown::Moved); empty otherwise.
  qelString shownName() const;

  /// The variables along which the point moved from `from` to `to`: those
  /// whose move, in their `units` (each one's standard error with the
  /// others held), is at least a tenth of the largest such move. A unit
  /// that is not finite or not positive counts that variable's move as 0.
  static std::vector<unsigned long> movedAlong(const trVector& from,
                                               const trVector& to,
                                               const qelVariables& units);
  /// The first index of the estimation vector whose value prints
  /// otherwise at `to` than at `from`, each divided by its divisor
  /// (`divisors`, by index; 1 beyond them) as the reports divide it: with
  /// the reports' significant digits (gevSignificantDigitsParameters,
  /// qelFormatRealNumbers) or as the .res writes it (qelSingleText); the
  /// size of the shorter vector where none does.
  static unsigned long firstPrintedChange(const trVector& from,
                                          const trVector& to,
                                          const std::vector<qelReal>& divisors);

 private:
  /// "X held at its bound b" or "X and Y held at their bounds", with the
  /// variables reached without being held, and what the reports give.
  qelString heldSentence() const;
  /// What steps with nothing held did: from where, along what and onto
  /// which bound.
  qelString stepsText() const;
  /// Why the steps stopped short of the maximum that they model, as the
  /// words in brackets after "short of its maximum"; empty where they did
  /// not stop short.
  qelString shortfallReason() const;
  /// "the lower bound -5 of B", each of `onto`.
  qelString ontoText() const;
  /// "B" or "the combination of A and B", the variables of `along`.
  qelString alongText() const;
};

#endif
