#ifndef qelInverse_h
#define qelInverse_h

#include <algorithm>
#include <memory>
#include <vector>

#include "qelActiveSet.h"
#include "qelFlatReading.h"
#include "qelMyMatrix.h"
#include "qelScoreIdentification.h"
#include "qelSingularVectors.h"
#include "qelTypes.h"
#include "qelUpwardCurvature.h"
#include "trVector.h"

/// What one inversion over a set of free variables found (invertOver).
struct qelInverse {
  enum class Outcome { Done, Singular, Empty, Failed };
  Outcome outcome = Outcome::Failed;
  /// Where it failed without an error: why no matrix is given, as the
  /// reports' words say it (empty after an error).
  qelString failure;
  /// The matrix was decomposed (its smallest singular value is known).
  bool decomposed = false;
  /// The inverse over the free variables, in their units.
  qelMyMatrix matrix;
  /// The singular directions at or below gevSingularValueThreshold,
  /// over the n variables, and the smallest and largest singular
  /// values.
  qelSingularVectors directions;
  qelReal smallest = 0.0;
  qelReal largest = 0.0;
  /// The singular value below which the direction of the smallest is
  /// read (the rounding of the Hessian along it over readPrecision).
  qelReal smallestReadFloor = 0.0;
  /// The directions along which no item's score moves, at the point and
  /// at a second point along them (qelScoreIdentification): not
  /// identified. The inverse is that of the model with their pivots
  /// fixed, which has zeros in the pivots' rows and columns; their
  /// members, and the variables whose figures the normalisation moves
  /// (`movedByNormalisation`), are among `undetermined`.
  qelScoreIdentification::Finding invariances;
  std::vector<unsigned long> movedByNormalisation;
  /// The invariances carry every free variable (the outcome is then
  /// Singular): no figure is left to give.
  bool invariancesCarryAll = false;
  /// The readings of the directions that the rounding of the Hessian
  /// could move, and what they withhold (in increasing order): the free
  /// variables that they leave undetermined, those whose figures their
  /// errors leave uncertain (with the largest such relative error), and
  /// those of a combination along which the point is not a maximum.
  std::vector<qelFlatReading> readings;
  std::vector<unsigned long> undetermined;
  std::vector<unsigned long> imprecise;
  qelReal impreciseError = 0.0;
  std::vector<unsigned long> risen;
  /// The relative error of each free variable's standard error that the
  /// readings' errors make (0 where no reading reaches it).
  std::vector<qelReal> relativeErrors;
  /// The largest slope per standard error along a direction read, where
  /// the log-likelihood rose beyond rounding.
  qelReal riseMeasure = 0.0;
  /// Some direction beyond the Hessian's rounding that may follow a
  /// curved valley was left as the Hessian has it, unchecked
  /// (qelHessianInversion::deferValleys): no figure is to be given from
  /// this inverse.
  bool valleysDeferred = false;
  /// The directions along which the decomposed matrix curves upward
  /// beyond its rounding, over the n variables, in the equilibrated units
  /// (in which each variable's curvature is 1), of length 1.
  std::vector<qelVariables> upward;
  /// The directions along which the point is a saddle whatever the
  /// variances of the inverse say: those of `upward` beyond the floor of
  /// the readings, and then those that a reading along itself found
  /// curving upward, each the most upward first.
  std::vector<qelUpwardCurvature::Direction> saddles;
};

/// An inverse kept with what it was formed over: the free variables, the
/// active constraints' gradients, the point of the model, the variables
/// that its bounds hold and those of its rises across a reach (held at
/// their values): the second points of the identification from the scores
/// leave both where they are, so that its invariances are those of the
/// model with them held. An inversion over the same variables, under the
/// same constraints, at the same point, with the same variables held, is
/// that one, and reads no direction again; one whose other variables were
/// taken out (along an upward curvature) reads its own.
struct qelKeptInverse {
  std::unique_ptr<qelInverse> inverse;
  std::vector<unsigned long> over;
  std::vector<trVector> gradients;
  trVector at;
  std::vector<unsigned long> held;
  std::vector<unsigned long> heldAtValues;

  /// Keeps `found`, formed over `free` at the point of `active`.
  void keep(qelInverse found, const std::vector<unsigned long>& free,
            const qelActiveSet& active) {
    inverse.reset(new qelInverse(std::move(found)));
    over = free;
    gradients = active.gradients;
    at = active.point;
    held = heldOf(active);
    heldAtValues = risenVariables(active);
  }
  /// The inverse kept is the one over `free` at the point of `active`.
  bool isOver(const std::vector<unsigned long>& free,
              const qelActiveSet& active) const {
    return inverse != nullptr && free == over &&
           active.gradients == gradients && active.point == at &&
           heldOf(active) == held && risenVariables(active) == heldAtValues;
  }
  /// The variables that the bounds of `active` hold, in increasing order.
  static std::vector<unsigned long> heldOf(const qelActiveSet& active) {
    std::vector<unsigned long> v = active.held;
    std::sort(v.begin(), v.end());
    return v;
  }
  /// The variables and partners of the rises across a reach of `active`,
  /// in increasing order.
  static std::vector<unsigned long> risenVariables(const qelActiveSet& active) {
    std::vector<unsigned long> v;
    for (const qelProbeAlongVariable::Rise& r : active.risenAcrossReach) {
      v.push_back(r.variable);
      if (r.hasPartner()) v.push_back(r.partner);
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }
};

#endif
