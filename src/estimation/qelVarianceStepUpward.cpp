// The variance-covariance step at a point along which the log-likelihood
// curves upward: the directions along which the decomposed matrix does so
// beyond its rounding (qelUpwardCurvature), read or not, the variable
// taken out for each, the rise of the log-likelihood along the most
// upward, and the pairs whose correlation lies outside [-1, 1] beyond
// rounding, whose figures are withheld rather than clamped. Called by
// qelVarianceStep::invertOver and invertProjectedHessian
// (qelVarianceStepInversion.cpp).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelCorrelation.h"
#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelVarianceStep.h"
#include "qelModelSpec.h"
#include "qelSingularDirections.h"
#include "qelStringUtils.h"
#include "qelSvd.h"

namespace {

// A variance, in the variable's standard error with the others held, this
// far below 0 is rounding (that of a variable the constraints pin).
const qelReal negligibleVariance = qelSQRT_EPSILON;

}  // namespace

// Beyond the floor of the readings, a direction along which the matrix
// curves upward beyond its rounding makes the point a saddle by itself;
// within it, the reading along the direction judges.
void qelVarianceStep::findUpward(const qelMyMatrix& projected,
                                   const qelSvd& svd,
                                   const std::vector<qelReal>& rounding,
                                   const std::vector<bool>& withinFloor,
                                   const qelUpwardCurvature::Over& over,
                                   Inverse* found) {
  for (const qelUpwardCurvature::Direction& d : qelUpwardCurvature::upward(
           qelUpwardCurvature::curvatures(projected, *svd.getU(),
                                          *svd.getV(), *svd.getSingularValues(),
                                          rounding, withinFloor),
           determinedTo, over)) {
    found->upward.push_back(d.equilibrated);
    if (!d.withinFloor) found->saddles.push_back(d);
    // The debug log names what the matrix gives, not a verdict: the
    // direction may belong to the free model that a held bound leaves.
    DEBUG_MESSAGE("A direction of the projected Hessian has the curvature "
                  << d.curvature << " (rounding " << d.rounding << ")"
                  << (d.withinFloor ? ", within the floor of the readings"
                                    : ", beyond the floor of the readings"));
  }
}

// After those of the matrix, which come first, the most upward first.
void qelVarianceStep::addUpwardReadings(
    const qelUpwardCurvature::Over& over, Inverse* found) {
  std::vector<qelUpwardCurvature::Direction> read;
  for (const FlatReading& f : found->readings) {
    if (f.verdict != FlatReading::Verdict::Upward) continue;
    read.push_back(qelUpwardCurvature::fromReading(f.direction, f.curvature,
                                                   f.error, f.rise, over));
  }
  std::stable_sort(read.begin(), read.end(),
                   [](const qelUpwardCurvature::Direction& a,
                      const qelUpwardCurvature::Direction& b) {
                     return a.curvature < b.curvature;
                   });
  found->saddles.insert(found->saddles.end(), read.begin(), read.end());
}

unsigned long qelVarianceStep::mostNegativeVariance(
    const qelMyMatrix& inverse, const std::vector<unsigned long>& free) const {
  // In the variable's standard error with the others held (in which a
  // variance of the model is at least 1 for a free direction and 0 for a
  // pinned one).
  unsigned long worst = free.size();
  qelReal lowest = -negligibleVariance;
  for (unsigned long a = 0; a < free.size(); ++a) {
    const qelReal h = std::fabs(lagrangianHessian->rowPtr[free[a]][free[a]]);
    const qelReal v = inverse.rowPtr[a][a] * ((h > 0.0) ? h : 1.0);
    if (v < lowest) {
      worst = a;
      lowest = v;
    }
  }
  return worst;
}

bool qelVarianceStep::keepUpwardFinding(const Inverse& found, bool saddle,
                                          const ActiveSet& active,
                                          qelError*& err) {
  upwardCombinations = found.upward;
  upwardFinding = UpwardFinding();
  upwardFinding.withoutNegativeVariance = saddle;
  if (found.saddles.empty()) return true;
  const qelUpwardCurvature::Direction& d = found.saddles.front();
  upwardFinding.direction = d;
  upwardFinding.hasDirection = true;
  // A direction read along itself has its reading's verdict and rise,
  // which its own message gives.
  if (d.read) return true;
  // The rise along it, from the Lagrangian's values alone, as a direction
  // is read along itself.
  trVector point = active.point;
  qelReal fx = active.value;
  if (!lagrangian.constraintTerms(point, &fx, err)) return err == NULL;
  const qelCurvatureAlongDirection::Value value =
      [this](trVector& at, qelReal* f, qelError*& e) {
        return lagrangian.value(at, f, e);
      };
  const trVector along(d.units.begin(), d.units.end());
  const qelUpwardCurvature::Rise r = qelUpwardCurvature::riseAlong(
      value, active.point, fx, along, active.lower, active.upper,
      d.alongUnits, err);
  if (err != NULL) return false;
  DEBUG_MESSAGE("Along the most upward direction of the matrix (curvature "
                << d.alongUnits << " in the coefficients' units), the "
                   "log-likelihood is "
                << r.rise << " higher at " << r.at << " (rounding "
                << r.rounding << "), " << r.values << " values");
  upwardFinding.rise = r.rise;
  upwardFinding.riseAt = r.at;
  return true;
}

namespace {

// The variables of the pairs, in increasing order.
std::vector<unsigned long> variablesOfPairs(
    const std::vector<qelCorrelationBeyondOne>& pairs) {
  std::vector<unsigned long> at;
  for (const qelCorrelationBeyondOne& p : pairs) {
    at.push_back(p.first);
    at.push_back(p.second);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// That the matrix is no variance along those variables, with the farthest
// pair's correlation, and that they lose their figures.
void sayBeyondOne(const std::vector<qelCorrelationBeyondOne>& pairs,
                  const std::vector<unsigned long>& at, bool robust) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  const qelCorrelationBeyondOne& p = pairs.front();
  GENERAL_MESSAGE(
      "The " << (robust ? "robust " : "")
             << "variance-covariance matrix is no variance along "
             << joinNames(names) << ": the " << (robust ? "robust " : "")
             << "correlation of "
             << qelModelSpec::the()->getEstimatedParameterName(p.first)
             << " and "
             << qelModelSpec::the()->getEstimatedParameterName(p.second)
             << " in it is " << p.correlation
             << ", outside [-1, 1] beyond the rounding of its entries. Their "
             << (robust ? "robust " : "")
             << "standard errors are not available; the other parameters "
                "keep theirs");
}

}  // namespace

void qelVarianceStep::withholdBeyondOne(const std::vector<unsigned long>& free,
                                          qelMyMatrix* varCovar,
                                          qelMyMatrix* robustVarCovar) {
  const std::vector<unsigned long> withheld = getWithheld();
  std::vector<unsigned long> kept;
  for (unsigned long i : free) {
    if (!std::binary_search(withheld.begin(), withheld.end(), i) &&
        !std::binary_search(inversion.undetermined.begin(),
                            inversion.undetermined.end(), i)) {
      kept.push_back(i);
    }
  }
  const std::vector<qelCorrelationBeyondOne> classical =
      qelCorrelationsBeyondOne(*varCovar, kept);
  if (!classical.empty()) {
    correlationWithheld = variablesOfPairs(classical);
    sayBeyondOne(classical, correlationWithheld, false);
    qelClearVariables(correlationWithheld, *varCovar);
    if (robustVarCovar != NULL) {
      qelClearVariables(correlationWithheld, *robustVarCovar);
    }
  }
  if (robustVarCovar == NULL) return;
  std::vector<unsigned long> robustKept;
  for (unsigned long i : kept) {
    if (!std::binary_search(correlationWithheld.begin(),
                            correlationWithheld.end(), i) &&
        !std::binary_search(robustImprecise.begin(), robustImprecise.end(),
                            i)) {
      robustKept.push_back(i);
    }
  }
  const std::vector<qelCorrelationBeyondOne> robust =
      qelCorrelationsBeyondOne(*robustVarCovar, robustKept);
  if (robust.empty()) return;
  robustCorrelationWithheld = variablesOfPairs(robust);
  sayBeyondOne(robust, robustCorrelationWithheld, true);
  qelClearVariables(robustCorrelationWithheld, *robustVarCovar);
}

