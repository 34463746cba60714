// The saddle check of the variance step, at a point along which the
// log-likelihood curves upward: the directions along which the decomposed
// matrix does so beyond its rounding (qelUpwardCurvature), read or not, the
// variable taken out for each, and the rise of the log-likelihood along the
// most upward. Called by the inversion of the Hessian (qelHessianInversion)
// and by the variance step (qelVarianceStepInversion.cpp).

#include "qelSaddleCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelFlatDirectionReader.h"
#include "qelLagrangian.h"
#include "qelSvd.h"

namespace {

// A variance, in the variable's standard error with the others held, this
// far below 0 is rounding (that of a variable the constraints pin).
const qelReal negligibleVariance = qelSQRT_EPSILON;

}  // namespace

// Beyond the floor of the readings, a direction along which the matrix
// curves upward beyond its rounding makes the point a saddle by itself;
// within it, the reading along the direction judges.
void qelSaddleCheck::findUpward(const qelMyMatrix& projected, const qelSvd& svd,
                                const std::vector<qelReal>& rounding,
                                const std::vector<bool>& withinFloor,
                                const qelUpwardCurvature::Over& over,
                                qelInverse* found) {
  for (const qelUpwardCurvature::Direction& d : qelUpwardCurvature::upward(
           qelUpwardCurvature::curvatures(projected, *svd.getU(), *svd.getV(),
                                          *svd.getSingularValues(), rounding,
                                          withinFloor),
           qelFlatDirectionReader::determinedTo, over)) {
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
void qelSaddleCheck::addUpwardReadings(const qelUpwardCurvature::Over& over,
                                       qelInverse* found) {
  std::vector<qelUpwardCurvature::Direction> read;
  for (const qelFlatReading& f : found->readings) {
    if (f.verdict != qelFlatReading::Verdict::Upward) continue;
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

unsigned long qelSaddleCheck::mostNegativeVariance(
    const qelMyMatrix& inverse, const std::vector<unsigned long>& free,
    const qelMyMatrix& hessian, const std::vector<unsigned long>& avoided) {
  // In the variable's standard error with the others held (in which a
  // variance of the model is at least 1 for a free direction and 0 for a
  // pinned one).
  unsigned long worst = free.size();
  qelReal lowest = -negligibleVariance;
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (std::binary_search(avoided.begin(), avoided.end(), free[a])) continue;
    const qelReal h = std::fabs(hessian.rowPtr[free[a]][free[a]]);
    const qelReal v = inverse.rowPtr[a][a] * ((h > 0.0) ? h : 1.0);
    if (v < lowest) {
      worst = a;
      lowest = v;
    }
  }
  return worst;
}

bool qelSaddleCheck::findingAlong(const qelInverse& found, bool saddle,
                                  const qelActiveSet& active,
                                  qelLagrangian& lagrangian, Finding* finding,
                                  qelError*& err) {
  *finding = Finding();
  finding->withoutNegativeVariance = saddle;
  if (found.saddles.empty()) return true;
  const qelUpwardCurvature::Direction& d = found.saddles.front();
  finding->direction = d;
  finding->hasDirection = true;
  // A direction read along itself has its reading's verdict and rise,
  // which its own message gives.
  if (d.read) return true;
  // The rise along it, from the Lagrangian's values alone, as a direction
  // is read along itself.
  trVector point = active.point;
  qelReal termsAtX = 0.0;
  if (!lagrangian.constraintTerms(point, &termsAtX, err)) return err == NULL;
  const qelReal fx = active.value + termsAtX;
  // A point read counts only where the nonlinear constraints' terms are
  // those of the point to the rounding of the log-likelihood: there the
  // Lagrangian's rise is the log-likelihood's on the constraints that the
  // point lies on. A point that leaves them (a long step along a curved
  // constraint, from an end off it) is no point the model can reach.
  const qelReal onSurface = qelCurvatureAlongDirection::roundingTimes *
                            qelEPSILON * std::fabs(fx);
  const qelCurvatureAlongDirection::Value value =
      [&lagrangian, termsAtX, onSurface](trVector& at, qelReal* f,
                                         qelError*& e) {
        qelReal terms = 0.0;
        if (!lagrangian.constraintTerms(at, &terms, e)) return false;
        if (std::fabs(terms - termsAtX) > onSurface) return false;
        return lagrangian.value(at, f, e);
      };
  const trVector along(d.units.begin(), d.units.end());
  const qelUpwardCurvature::Rise r = qelUpwardCurvature::riseAlong(
      value, active.point, fx, along, active.lower, active.upper, d.alongUnits,
      err);
  if (err != NULL) return false;
  DEBUG_MESSAGE("Along the most upward direction of the matrix (curvature "
                << d.alongUnits
                << " in the coefficients' units), the "
                   "log-likelihood is "
                << r.rise << " higher at " << r.at << " (rounding "
                << r.rounding << "), " << r.values << " values");
  finding->rise = r.rise;
  finding->riseAt = r.at;
  return true;
}
