// The others at their best (qelLatentClassRules.h): before a class is
// read, the variables that its reading does not hold are taken by the held
// model's Newton steps, on the Hessian at the point and the gradient at
// each step, keeping the active constraints and the box, so that a rise
// read from there is the class's and not the steps'. The readings of an
// empty, a twin and a small class (riseIntoEmptyClass, riseFromEmptied)
// call othersAtTheirBest; the point that a rise names takes the others to
// their best from the curvature there (riseAtNamedPoint, with
// othersCurvatureAt).

#include "qelLatentClassRules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelDisplay.h"
#include "qelLu.h"

bool qelLatentClassRules::othersAtTheirBest(
    const qelActiveSet& active, const std::vector<unsigned long>& kept,
    qelReal promised, qelReal beyond, trVector* point, qelReal* value,
    bool* atBest, qelError*& err) const {
  if (promised >= 0.0 && promised <= beyond) {
    *atBest = true;
    return true;
  }
  // Read from the others' best only where their steps reach it: a point
  // whose steps do not (a saddle) is read as it is.
  const trVector x = *point;
  const qelReal fx = *value;
  if (!reestimateOthers(active, kept, point, value, atBest, err)) return false;
  if (!*atBest) {
    *point = x;
    *value = fx;
  }
  return true;
}

std::vector<unsigned long> qelLatentClassRules::othersOf(
    const qelActiveSet& active, const std::vector<unsigned long>& kept,
    const trVector& point) const {
  // Free, not kept, not held, and no probability on its bound (an emptied
  // class stays empty).
  std::vector<unsigned long> others;
  const unsigned long rows =
      active.hessian != nullptr ? active.hessian->nRows : 0;
  for (unsigned long i = 0; i < point.size() && i < rows; ++i) {
    if (!(active.upper[i] > active.lower[i]) ||
        std::binary_search(kept.begin(), kept.end(), i) ||
        std::binary_search(active.held.begin(), active.held.end(), i) ||
        (classes.isProbability(i) && !(point[i] > active.lower[i]))) {
      continue;
    }
    others.push_back(i);
  }
  return others;
}

bool qelLatentClassRules::othersCurvatureAt(
    const qelActiveSet& active, const std::vector<unsigned long>& others,
    const trVector& point, qelMyMatrix* h, bool* got, qelError*& err) const {
  *got = false;
  if (!lagrangian.gradient || active.hessian == nullptr) return true;
  *h = *active.hessian;
  const unsigned long m = others.size();
  trVector g(point.size(), 0.0);
  trVector at = point;
  if (!evaluations.gradient(lagrangian.gradient, at, &g, err)) {
    return err == NULL;
  }
  // Forward differences of the gradient, each variable stepped by sqrt(eps)
  // of its size or of its standard error with the others held at the
  // point, whichever is larger.
  std::vector<std::vector<qelReal> > d(m, std::vector<qelReal>(m, 0.0));
  for (unsigned long r = 0; r < m; ++r) {
    const unsigned long i = others[r];
    const qelReal curvature = std::fabs(active.hessian->rowPtr[i][i]);
    const qelReal unit = (curvature > 0.0 && std::isfinite(curvature))
                             ? 1.0 / std::sqrt(curvature)
                             : 1.0;
    qelReal step = qelSQRT_EPSILON * std::max(std::fabs(point[i]), unit);
    trVector moved = point;
    moved[i] += step;
    // The step as the double holds it.
    step = moved[i] - point[i];
    trVector gm(point.size(), 0.0);
    if (!(step != 0.0) ||
        !evaluations.gradient(lagrangian.gradient, moved, &gm, err)) {
      return err == NULL;
    }
    for (unsigned long c = 0; c < m; ++c) {
      d[c][r] = (gm[others[c]] - g[others[c]]) / step;
    }
  }
  for (unsigned long r = 0; r < m; ++r) {
    for (unsigned long c = 0; c < m; ++c) {
      const qelReal hrc = 0.5 * (d[r][c] + d[c][r]);
      if (!std::isfinite(hrc)) return true;
      h->rowPtr[others[r]][others[c]] = hrc;
    }
  }
  *got = true;
  return true;
}

bool qelLatentClassRules::reestimateOthers(
    const qelActiveSet& active, const std::vector<unsigned long>& kept,
    trVector* point, qelReal* value, bool* atBest, qelError*& err,
    const qelMyMatrix* curvature) const {
  *atBest = false;
  if (!lagrangian.gradient || active.hessian == nullptr) return true;
  const qelMyMatrix& h = curvature != nullptr ? *curvature : *active.hessian;
  const unsigned long n = point->size();
  const std::vector<unsigned long> others = othersOf(active, kept, *point);
  const unsigned long m = others.size();
  if (m == 0) return true;
  // The active constraints over the others, which the steps keep.
  std::vector<std::vector<qelReal> > rows;
  for (const trVector& a : active.gradients) {
    std::vector<qelReal> row(m, 0.0);
    bool any = false;
    for (unsigned long r = 0; r < m; ++r) {
      if (others[r] < a.size()) row[r] = a[others[r]];
      any = any || row[r] != 0.0;
    }
    if (any) rows.push_back(row);
  }
  const unsigned long k = rows.size();
  // At most three steps: the others start at the optimiser's end, near
  // their best, where each Newton step on the point's Hessian leaves of
  // their distance from it only the share by which the Hessian changes
  // over the step; a step that promises no more than the values' rounding
  // ends them sooner (below), and three bound what a reading spends before
  // it reads (a gradient and up to three values a step). From elsewhere,
  // the curvature there (`curvature`) makes the steps Newton's own.
  for (int step = 0; step < 3; ++step) {
    trVector g(n, 0.0);
    trVector at = *point;
    if (!evaluations.gradient(lagrangian.gradient, at, &g, err)) {
      return err == NULL;
    }
    // The Newton step of the others on the constraints: [H A'; A 0].
    qelMyMatrix kkt(m + k, m + k, 0.0);
    qelVariables rhs(m + k, 0.0);
    for (unsigned long r = 0; r < m; ++r) {
      rhs[r] = -g[others[r]];
      for (unsigned long c = 0; c < m; ++c) {
        kkt.rowPtr[r][c] = h.rowPtr[others[r]][others[c]];
      }
      for (unsigned long c = 0; c < k; ++c) {
        kkt.rowPtr[r][m + c] = kkt.rowPtr[m + c][r] = rows[c][r];
      }
    }
    qelLu lu(&kkt);
    qelError* solveErr = NULL;
    const qelVariables* d = lu.solve(rhs, solveErr);
    if (solveErr != NULL || d == NULL || !lu.isSuccessful()) {
      DEBUG_MESSAGE("The others' Newton step cannot be solved");
      delete solveErr;
      return true;
    }
    // As far as the box allows along the step, so that it keeps the
    // constraints.
    qelReal reach = 1.0;
    for (unsigned long r = 0; r < m; ++r) {
      const unsigned long i = others[r];
      const qelReal di = (*d)[r];
      if (di > 0.0) reach = std::min(reach, (active.upper[i] - (*point)[i]) / di);
      if (di < 0.0) reach = std::min(reach, (active.lower[i] - (*point)[i]) / di);
    }
    if (!(reach > 0.0)) return true;
    // The step's predicted gain, -g'd / 2 on the quadratic: below the
    // values' rounding, the others are at their best.
    qelReal predicted = 0.0;
    for (unsigned long r = 0; r < m; ++r) {
      predicted -= 0.5 * g[others[r]] * (*d)[r];
    }
    if (!(std::fabs(predicted) >
          qelCurvatureAlongDirection::roundingTimes * qelEPSILON *
              std::fabs(*value))) {
      *atBest = predicted >= 0.0;
      break;
    }
    bool lower = false;
    for (qelReal t : {reach, 0.5 * reach, 0.25 * reach}) {
      trVector trial = *point;
      for (unsigned long r = 0; r < m; ++r) trial[others[r]] += t * (*d)[r];
      // The whole step's point, from which another step may follow, is
      // read with its gradient.
      qelReal there = 0.0;
      trVector unused;
      const bool read =
          t == reach && step < 2 && lagrangian.valueAndGradient
              ? evaluations.valueAndGradient(lagrangian.valueAndGradient,
                                             trial, &there, &unused, err)
              : evaluate(trial, &there, err);
      if (!read) {
        if (err != NULL) return false;
        continue;
      }
      if (there < *value) {
        *point = trial;
        *value = there;
        lower = true;
        break;
      }
    }
    DEBUG_MESSAGE("The others' Newton step " << step << " (of "
                  << m << " variables, predicted gain " << predicted
                  << ", reach " << reach << "): "
                  << (lower ? "taken" : "no lower value"));
    if (!lower) break;
  }
  return true;
}
