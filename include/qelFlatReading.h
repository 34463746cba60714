#ifndef qelFlatReading_h
#define qelFlatReading_h

#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelPointRead.h"
#include "qelTypes.h"
#include "qelVariables.h"

/// A singular direction whose figures the rounding of the Hessian could
/// move, read along itself from the log-likelihood's values
/// (qelCurvatureAlongDirection): its singular value, the last reading,
/// the curvature that the other directions leave, and the verdict.
struct qelFlatReading {
  using Verdict = qelCurvatureAlongDirection::Verdict;
  qelReal singularValue = 0.0;
  /// The singular value below which the rounding of the Hessian along
  /// this direction leaves it undetermined (to 1% of its standard
  /// error); `withinRounding` when its singular value lay below it, else
  /// it was read for the precision of its figures.
  qelReal floor = 0.0;
  bool withinRounding = false;
  qelCurvatureAlongDirection::Reading reading;
  qelReal curvature = 0.0;
  qelReal error = 0.0;
  Verdict verdict = Verdict::Unread;
  /// How much higher the log-likelihood is at a point of the reading,
  /// beyond rounding, and how many standard errors of the direction
  /// from the point (0 when it has none); 0 when it is nowhere higher.
  qelReal rise = 0.0;
  qelReal riseAt = 0.0;
  /// The point of that rise, as the messages name it (empty where there is
  /// none).
  qelPointRead risePoint;
  /// The direction read last, over the variables in their units, of
  /// length 1, and the length in those units of the direction that the
  /// reading stepped along (its slope and curvature are per unit of that
  /// one).
  qelVariables direction;
  qelReal directionLength = 1.0;
  /// The variables that the direction carries (a component of a tenth or
  /// more) and that the steps measure in their reach, the Hessian giving
  /// them no diagonal, in place of a standard error; in increasing order.
  std::vector<unsigned long> inReach;
  /// Not a direction of the decomposition but one variable (the one of
  /// `direction`), left out of the inversion, along which the
  /// log-likelihood with the others held is higher, by `rise`, where the
  /// variable is `acrossReachAt` (qelProbeAlongVariable::risesOverReach).
  bool acrossReach = false;
  qelReal acrossReachAt = 0.0;
  /// The variable moved from its bound with it, where the rise needs both
  /// (qelProbeAlongVariable::probeReachesWithPartners); qelBadId where
  /// none moved with it. The values of every move are the point read's
  /// (`risePoint`).
  unsigned long acrossReachPartner = static_cast<unsigned long>(-1);
  /// The latent class whose probability moved with the partner's (a
  /// class's probability); qelBadId where none.
  unsigned long acrossReachGiver = static_cast<unsigned long>(-1);
  /// The other class probabilities that the equalities moved with the
  /// two (qelProbeAlongVariable::Rise::tied), in increasing order.
  std::vector<unsigned long> acrossReachTied;
  /// The two classes were one at the point (merged twins).
  bool acrossReachTwins = false;
  /// Where they were twins: the giver's own coefficients, withheld with it.
  std::vector<unsigned long> acrossReachGiverOwn;
  /// The partner's class had a small probability at the point.
  bool acrossReachSmall = false;
  /// The other parameters were re-estimated at the point read
  /// (qelProbeAlongVariable::Rise::reestimated).
  bool acrossReachReestimated = false;
  /// Not one variable but the members of a direction that the items'
  /// scores called an invariance (`inReach`), read over its reach with
  /// this pivot at `acrossReachAt` and the others re-estimated
  /// (qelInvarianceValues): qelBadId where the reading is no such one.
  unsigned long overInvariancePivot = static_cast<unsigned long>(-1);
  /// Read from the variable's bound `acrossReachBound` into the box with
  /// the others re-estimated (qelFallIntoBox), rather than with them held.
  bool acrossReachIntoBox = false;
  qelReal acrossReachBound = 0.0;
  /// The slope of the objective (without the constraints' terms of the
  /// Lagrangian) at the point per unit along
  /// `direction`, summed from the items' scores along it (known where
  /// `scoresSlopeKnown`): a first-order figure that keeps its digits where
  /// the summed gradient's product with the direction, and the values'
  /// differences over the reading's steps, do not. The held bounds'
  /// search steps along the direction with it.
  qelReal scoresSlope = 0.0;
  bool scoresSlopeKnown = false;
  /// The observations' scores show the direction beyond their rounding
  /// where its values, within theirs, tell no curvature (so that its
  /// curvature is beyond what the values hold, not absent): their length
  /// along it as a fraction of their largest singular value, and the
  /// rounding that their terms give along it
  /// (qelScoreIdentification::along).
  bool scoresShowIt = false;
  qelReal scoresFraction = 0.0;
  qelReal scoresBound = 0.0;
  /// Where the scores show a direction beyond double precision, its
  /// slope per standard error, the scores' slope over the square root of
  /// the BHHH matrix's curvature along it (0 where not measured).
  qelReal scoresMeasure = 0.0;
  /// The rounding of the log-likelihood's values at the point itself,
  /// measured there where the scores show the direction (0 otherwise).
  qelReal roundingAtPoint = 0.0;
  /// The rounding of the values near the point as the reading tells it:
  /// that measured at the point, or else that of the values where it
  /// read them, taken to the sizes of the coefficients at the point. The
  /// point's moves take no step that promises no more than it tells.
  qelReal roundingNearPoint = 0.0;
  /// The passes along the direction, and the evaluations they took:
  /// values, and gradients (no matrix is summed in either).
  int passes = 0;
  unsigned long values = 0;
  unsigned long gradients = 0;
  /// Beyond double precision with a curvature that its values tell (the
  /// scores alone do not): the data determine it, and the figures of the
  /// variables whose variance a matrix holds beside it take it; its
  /// members, whose variance it carries beyond that, get none.
  bool toldBeyondPrecision() const {
    return verdict == Verdict::BeyondPrecision && !scoresShowIt &&
           qelCurvatureAlongDirection::tellsCurvature(reading, curvature,
                                                       error);
  }
  /// The items' scores left this direction null within their rounding,
  /// at the point and at a second point beside it, though its values moved
  /// over its reach (qelScoreIdentification::Finding::nullsThatMove).
  bool nullByScores = false;
  /// The data determine this combination only through their rounding: the
  /// items' scores along it lie within the rounding that their terms carry,
  /// at the point and beside it (a copy of a column that differs from it
  /// by the rounding of its cells), whatever the values show along it. It
  /// is not identified: no search reads a rise along it, and it is held as
  /// one, by one of its members, whose figure the others' take; its members
  /// get none.
  bool onlyThroughRounding() const {
    return nullByScores && !acrossReach &&
           overInvariancePivot >= direction.size() &&
           (verdict == Verdict::Risen || verdict == Verdict::BeyondPrecision ||
            verdict == Verdict::Flat);
  }
  const char* verdictName() const {
    return qelCurvatureAlongDirection::nameOf(verdict);
  }
};

#endif
