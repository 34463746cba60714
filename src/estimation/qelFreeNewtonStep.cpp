// The Newton step of the model without bounds at the solution of the
// variance step, its standard errors, and what the held point's search
// and the main inversion take again from its inverse. Called by the active
// set finder (qelActiveSetFinder), which reads where the maximum of the
// free model lies against the bounds.

#include "qelFreeNewtonStep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qelDisplay.h"
#include "qelHeldModelStep.h"
#include "qelHessianInversion.h"

qelFreeNewtonStep::qelFreeNewtonStep(qelHessianInversion& inversion)
    : inversion(inversion) {}

// The variables that the free Newton steps invert over: those whose
// bounds do not meet and that have a curvature (not among `flat`).
std::vector<unsigned long> qelFreeNewtonStep::curvedVariables(
    const qelActiveSet& unbounded, const std::vector<unsigned long>& flat) {
  const qelMyMatrix& hessian = *unbounded.hessian;
  std::vector<unsigned long> over;
  for (unsigned long i = 0; i < hessian.nRows; ++i) {
    const qelReal h = hessian.rowPtr[i][i];
    if (unbounded.upper[i] > unbounded.lower[i] && h != 0.0 &&
        std::isfinite(h) && !std::binary_search(flat.begin(), flat.end(), i)) {
      over.push_back(i);
    }
  }
  return over;
}

// The model without its bounds is inverted as the variance step inverts
// the model (invertOver): the directions that the Hessian's rounding could
// move are read along themselves, so that a flat direction of a nearly
// collinear pair, whichever side of the Hessian's floor it lies, keeps the
// curvature that the data give it, and its step reads the rise beyond a
// bound. Along a combination whose curvature the values do not tell
// (flat, or risen), or that no matrix in double precision holds beside the
// others, no standard error ends the variables it carries, and
// where the log-likelihood's slope along it is beyond the rounding of its
// values over the reading's step, the step goes down that slope without
// end.
bool qelFreeNewtonStep::step(const qelActiveSet& unbounded,
                             const trVector& gradient,
                             const std::vector<unsigned long>& flat,
                             trVector* step, qelVariables* errors,
                             qelError*& err) {
  const unsigned long n = unbounded.point.size();
  step->assign(n, 0.0);
  errors->assign(n, 0.0);
  const std::vector<unsigned long> over = curvedVariables(unbounded, flat);
  if (over.empty()) return true;
  // At a point that a held variable's move took from the one where this
  // model was inverted, its inverse stands: the step is taken from it with
  // the gradient there.
  if (unboundedInverse.inverse != nullptr && over == unboundedInverse.over &&
      unbounded.gradients.size() == unboundedInverse.gradients.size()) {
    DEBUG_MESSAGE(
        "The free Newton step from the inverse of the model "
        "without bounds at the optimiser's point");
  } else {
    unboundedInverse.keep(inversion.invertOver(over, unbounded, true, err),
                          over, unbounded);
  }
  if (err != NULL) return false;
  stepOfInverse(*unboundedInverse.inverse, over, gradient, step, errors);
  return true;
}

bool qelFreeNewtonStep::stepBeside(const std::vector<unsigned long>& held,
                                   const qelActiveSet& unbounded,
                                   const trVector& gradient,
                                   const std::vector<unsigned long>& flat,
                                   trVector* step, qelVariables* errors,
                                   qelError*& err) {
  const unsigned long n = unbounded.point.size();
  step->assign(n, 0.0);
  errors->assign(n, 0.0);
  std::vector<unsigned long> over;
  for (unsigned long i : curvedVariables(unbounded, flat)) {
    if (!std::binary_search(held.begin(), held.end(), i)) over.push_back(i);
  }
  if (over.empty()) return true;
  const qelInverse found = inversion.invertOver(over, unbounded, true, err);
  if (err != NULL) return false;
  stepOfInverse(found, over, gradient, step, errors);
  return true;
}

void qelFreeNewtonStep::stepOfInverse(const qelInverse& found,
                                      const std::vector<unsigned long>& over,
                                      const trVector& gradient, trVector* step,
                                      qelVariables* errors) {
  if (found.outcome != qelInverse::Outcome::Done || !found.matrix.isFinite()) {
    return;
  }
  const unsigned long n = step->size();
  const qelMyMatrix& inverse = found.matrix;
  for (unsigned long a = 0; a < over.size(); ++a) {
    qelReal s = 0.0;
    for (unsigned long b = 0; b < over.size(); ++b) {
      s -= inverse.rowPtr[a][b] * gradient[over[b]];
    }
    const qelReal variance = inverse.rowPtr[a][a];
    if (variance > 0.0 && std::isfinite(variance) && std::isfinite(s)) {
      (*step)[over[a]] = s;
      (*errors)[over[a]] = std::sqrt(variance);
    }
  }
  const qelReal endless = std::numeric_limits<qelReal>::infinity();
  const auto carried = [&](unsigned long i) {
    return std::binary_search(found.undetermined.begin(),
                              found.undetermined.end(), i) ||
           std::binary_search(found.risen.begin(), found.risen.end(), i);
  };
  for (unsigned long i : over) {
    if (carried(i)) (*errors)[i] = endless;
  }
  for (const qelFlatReading& f : found.readings) {
    if (f.verdict != qelFlatReading::Verdict::Flat &&
        f.verdict != qelFlatReading::Verdict::Risen &&
        f.verdict != qelFlatReading::Verdict::BeyondPrecision) {
      continue;
    }
    const qelCurvatureAlongDirection::Reading& r = f.reading;
    if (!r.measured || !(std::fabs(r.slope) * r.step > r.beyond())) continue;
    // Down the slope of the minimised function along the direction.
    const qelReal sign = (r.slope > 0.0) ? -1.0 : 1.0;
    for (unsigned long i = 0; i < n && i < f.direction.size(); ++i) {
      if (!carried(i) || f.direction[i] == 0.0) continue;
      (*step)[i] = (sign * f.direction[i] > 0.0) ? endless : -endless;
    }
  }
}

trVector qelFreeNewtonStep::modelStep(const trVector& gradient) const {
  const qelInverse* kept = unboundedInverse.inverse.get();
  if (kept == nullptr || kept->outcome != qelInverse::Outcome::Done) {
    return trVector();
  }
  const qelMyMatrix& inverse = kept->matrix;
  const std::vector<unsigned long>& over = unboundedInverse.over;
  if (inverse.nRows != over.size()) return trVector();
  trVector step(gradient.size(), 0.0);
  for (unsigned long a = 0; a < over.size(); ++a) {
    qelReal s = 0.0;
    for (unsigned long b = 0; b < over.size(); ++b) {
      s -= inverse.rowPtr[a][b] * gradient[over[b]];
    }
    if (!std::isfinite(s)) return trVector();
    step[over[a]] = s;
  }
  return step;
}

qelReal qelFreeNewtonStep::maximumGiven(
    unsigned long i, const trVector& before, const trVector& step,
    const std::vector<unsigned long>& held,
    const std::vector<qelReal>& bounds) const {
  const std::vector<unsigned long>& over = unboundedInverse.over;
  const qelMyMatrix& k = unboundedInverse.inverse->matrix;
  const auto position = [&](unsigned long v) {
    return static_cast<unsigned long>(std::find(over.begin(), over.end(), v) -
                                      over.begin());
  };
  const unsigned long at = position(i);
  const qelReal maximum = before[i] + step[i];
  std::vector<unsigned long> rows;
  qelVariables gap;
  for (unsigned long h = 0; h < held.size(); ++h) {
    const unsigned long p = position(held[h]);
    if (p == over.size()) continue;
    rows.push_back(p);
    gap.push_back(bounds[h] - (before[held[h]] + step[held[h]]));
  }
  if (at == over.size() || rows.empty()) return maximum;
  // x_i + K_iA K_AA^-1 (b_A - x_A) at the maximum x.
  qelMyMatrix kaa(rows.size(), rows.size());
  for (unsigned long r = 0; r < rows.size(); ++r) {
    for (unsigned long c = 0; c < rows.size(); ++c) {
      kaa.rowPtr[r][c] = k.rowPtr[rows[r]][rows[c]];
    }
  }
  const qelVariables t =
      qelHeldModelStep::truncatedSolve(kaa, gap, qelSQRT_EPSILON);
  qelReal shift = 0.0;
  for (unsigned long r = 0; r < rows.size(); ++r) {
    shift += k.rowPtr[at][rows[r]] * t[r];
  }
  return std::isfinite(shift) ? maximum + shift : maximum;
}

const qelInverse* qelFreeNewtonStep::inverseAt(
    const std::vector<unsigned long>& free, const qelActiveSet& active) const {
  return unboundedInverse.isOver(free, active) ? unboundedInverse.inverse.get()
                                               : nullptr;
}
