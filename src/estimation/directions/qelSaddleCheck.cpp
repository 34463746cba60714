// The saddle check of the variance step, at a point along which the
// log-likelihood curves upward: the directions along which the decomposed
// matrix does so beyond its rounding (qelUpwardCurvature), read or not, the
// variable taken out for each, and the rise of the log-likelihood along the
// most upward. Called by the inversion of the Hessian (qelHessianInversion)
// and by the variance step (qelVarianceStepInversion.cpp).

#include "qelSaddleCheck.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "qelCurvatureAlongDirection.h"
#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelFlatDirectionReader.h"
#include "qelLagrangian.h"
#include "qelNullSpace.h"
#include "qelSvd.h"
#include "qelSymmetricEigen.h"
#include "qelVanishingCurvature.h"

namespace {

// A variance, in the variable's standard error with the others held, this
// far below 0 is rounding (that of a variable the constraints pin).
const qelReal negligibleVariance = qelSQRT_EPSILON;

// The variables of `free` that x + t sign d takes out of the box before t
// reaches `first`, in increasing order.
std::vector<unsigned long> leaving(const trVector& x, const trVector& d,
                                   const trVector& lower, const trVector& upper,
                                   qelReal sign, qelReal first,
                                   const std::vector<unsigned long>& free) {
  std::vector<unsigned long> out;
  for (unsigned long i : free) {
    if (i >= x.size() || i >= d.size()) continue;
    const qelReal move = sign * d[i];
    const qelReal room = move > 0.0   ? upper[i] - x[i]
                         : move < 0.0 ? x[i] - lower[i]
                                      : qelMaxReal;
    if (room < first * std::fabs(move)) out.push_back(i);
  }
  return out;
}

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

bool qelSaddleCheck::mostUpward(const qelActiveSet& active,
                                const std::vector<unsigned long>& over,
                                trVector* direction, qelReal* alongUnits) {
  const qelMyMatrix& h = *active.hessian;
  const unsigned long n = active.point.size();
  // Each variable in the unit of its own curvature.
  std::vector<unsigned long> r;
  std::vector<qelReal> scale;
  for (unsigned long i : over) {
    if (i >= n || i >= h.nRows) continue;
    const qelReal hii = std::fabs(h.rowPtr[i][i]);
    if (!(hii > 0.0) || !std::isfinite(hii)) continue;
    r.push_back(i);
    scale.push_back(1.0 / std::sqrt(hii));
  }
  const unsigned long k = r.size();
  if (k == 0) return false;
  // The directions over them that the active constraints leave.
  std::vector<qelVariables> rows;
  for (const trVector& g : active.gradients) {
    qelVariables row(k, 0.0);
    for (unsigned long a = 0; a < k; ++a) row[a] = g[r[a]] * scale[a];
    rows.push_back(row);
  }
  qelMyMatrix zt(k, k, 0.0);
  if (rows.empty()) {
    for (unsigned long a = 0; a < k; ++a) zt.rowPtr[a][a] = 1.0;
  } else {
    zt = qelNullSpaceBasis(rows, k, qelSQRT_EPSILON);
  }
  const unsigned long m = zt.nRows;
  if (m == 0) return false;
  // Z' D H D Z.
  std::vector<qelReal> dhd(k * k, 0.0);
  for (unsigned long a = 0; a < k; ++a) {
    for (unsigned long b = 0; b < k; ++b) {
      dhd[a * k + b] = scale[a] * h.rowPtr[r[a]][r[b]] * scale[b];
    }
  }
  std::vector<qelReal> projected(m * m, 0.0);
  for (unsigned long p = 0; p < m; ++p) {
    for (unsigned long q = 0; q < m; ++q) {
      qelReal sum = 0.0;
      for (unsigned long a = 0; a < k; ++a) {
        qelReal inner = 0.0;
        for (unsigned long b = 0; b < k; ++b) {
          inner += dhd[a * k + b] * zt.rowPtr[q][b];
        }
        sum += zt.rowPtr[p][a] * inner;
      }
      projected[p * m + q] = sum;
    }
  }
  std::vector<qelReal> values;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(projected, m, &values, &vectors);
  unsigned long lowest = m;
  for (unsigned long e = 0; e < m; ++e) {
    if (values[e] < 0.0 && (lowest == m || values[e] < values[lowest])) {
      lowest = e;
    }
  }
  if (lowest == m) return false;
  direction->assign(n, 0.0);
  qelReal length = 0.0;
  for (unsigned long a = 0; a < k; ++a) {
    qelReal e = 0.0;
    for (unsigned long p = 0; p < m; ++p) {
      e += zt.rowPtr[p][a] * vectors[p * m + lowest];
    }
    (*direction)[r[a]] = scale[a] * e;
    length += (*direction)[r[a]] * (*direction)[r[a]];
  }
  length = std::sqrt(length);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (qelReal& e : *direction) e /= length;
  qelReal q = 0.0;
  for (unsigned long a = 0; a < k; ++a) {
    for (unsigned long b = 0; b < k; ++b) {
      q += (*direction)[r[a]] * h.rowPtr[r[a]][r[b]] * (*direction)[r[b]];
    }
  }
  *alongUnits = q;
  return q < 0.0;
}

trVector qelSaddleCheck::namedMoves(const qelActiveSet& active,
                                    const trVector& d) {
  const unsigned long n = d.size();
  if (active.hessian == nullptr) return d;
  const qelMyMatrix& h = *active.hessian;
  // Each component in the unit of its own curvature, or in its reach
  // where it has no unit of its own within it, as the inversion
  // equilibrates it; one without either is kept.
  const auto size = [&](unsigned long i) {
    const qelReal hii = i < h.nRows ? std::fabs(h.rowPtr[i][i]) : 0.0;
    const qelReal r = i < active.point.size() && i < active.lower.size() &&
                              i < active.upper.size()
                          ? qelVanishingCurvature::reach(active.point[i],
                                                         active.lower[i],
                                                         active.upper[i])
                          : qelMaxReal;
    if (qelVanishingCurvature::measuredInReach(hii, r)) {
      return std::fabs(d[i]) / r;
    }
    return (hii > 0.0 && std::isfinite(hii))
               ? std::fabs(d[i]) * std::sqrt(hii)
               : (d[i] != 0.0 ? qelMaxReal : 0.0);
  };
  qelReal largest = 0.0;
  for (unsigned long i = 0; i < n; ++i) largest = std::max(largest, size(i));
  if (!(largest > 0.0)) return d;
  std::vector<unsigned long> kept;
  bool dropped = false;
  for (unsigned long i = 0; i < n; ++i) {
    if (size(i) >= negligibleMove * largest) {
      kept.push_back(i);
    } else if (d[i] != 0.0) {
      dropped = true;
    }
  }
  if (!dropped || kept.empty()) return d;
  // The active constraints over the kept components, orthonormalised; the
  // kept part of d is taken onto the directions that they leave, which
  // moves it by what the dropped components did to them.
  std::vector<std::vector<qelReal> > basis;
  for (const trVector& g : active.gradients) {
    std::vector<qelReal> row(kept.size(), 0.0);
    for (unsigned long k = 0; k < kept.size(); ++k) {
      if (kept[k] < g.size()) row[k] = g[kept[k]];
    }
    const qelReal before = std::sqrt(qelDot(row, row));
    for (const std::vector<qelReal>& q : basis) {
      const qelReal c = qelDot(row, q);
      for (unsigned long k = 0; k < row.size(); ++k) row[k] -= c * q[k];
    }
    const qelReal after = std::sqrt(qelDot(row, row));
    if (!(after > qelSQRT_EPSILON * before)) continue;
    for (qelReal& e : row) e /= after;
    basis.push_back(row);
  }
  std::vector<qelReal> part(kept.size(), 0.0);
  for (unsigned long k = 0; k < kept.size(); ++k) part[k] = d[kept[k]];
  for (const std::vector<qelReal>& q : basis) {
    const qelReal c = qelDot(part, q);
    for (unsigned long k = 0; k < part.size(); ++k) part[k] -= c * q[k];
  }
  trVector named(n, 0.0);
  for (unsigned long k = 0; k < kept.size(); ++k) named[kept[k]] = part[k];
  return named;
}

bool qelSaddleCheck::upwardWithinBox(const qelActiveSet& active,
                                     const std::vector<unsigned long>& free,
                                     const trVector& d, qelReal first,
                                     trVector* within,
                                     std::vector<unsigned long>* held,
                                     qelReal* alongUnits) {
  const trVector& x = active.point;
  const trVector& lower = active.lower;
  const trVector& upper = active.upper;
  const std::vector<unsigned long> forward =
      leaving(x, d, lower, upper, 1.0, first, free);
  const std::vector<unsigned long> backward =
      leaving(x, d, lower, upper, -1.0, first, free);
  if (forward.empty() || backward.empty()) return false;
  *held = forward.size() <= backward.size() ? forward : backward;
  // Each round holds the variables that the last direction takes out on
  // the side where it takes out fewer: at most one round a free variable.
  for (unsigned long round = 0; round < free.size(); ++round) {
    std::vector<unsigned long> over;
    std::set_difference(free.begin(), free.end(), held->begin(), held->end(),
                        std::back_inserter(over));
    trVector u;
    if (!mostUpward(active, over, &u, alongUnits)) return false;
    const std::vector<unsigned long> up =
        leaving(x, u, lower, upper, 1.0, first, over);
    const std::vector<unsigned long> down =
        leaving(x, u, lower, upper, -1.0, first, over);
    if (up.empty() || down.empty()) {
      *within = u;
      if (!up.empty()) {
        for (qelReal& e : *within) e = -e;
      }
      return true;
    }
    const std::vector<unsigned long>& more = up.size() <= down.size() ? up : down;
    std::vector<unsigned long> joined;
    std::set_union(held->begin(), held->end(), more.begin(), more.end(),
                   std::back_inserter(joined));
    *held = joined;
  }
  return false;
}

bool qelSaddleCheck::findingAlong(const qelInverse& found, bool saddle,
                                  const qelActiveSet& active,
                                  const std::vector<unsigned long>& free,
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
  // Read along what the words can name: the point read moves the
  // variables that the message gives, and no others.
  const trVector along =
      namedMoves(active, trVector(d.units.begin(), d.units.end()));
  qelUpwardCurvature::Rise r = qelUpwardCurvature::riseAlong(
      value, active.point, fx, along, active.lower, active.upper, d.alongUnits,
      err);
  if (err != NULL) return false;
  DEBUG_MESSAGE("Along the most upward direction of the matrix (curvature "
                << d.alongUnits
                << " in the coefficients' units), the "
                   "log-likelihood is "
                << r.rise << " higher at " << r.at << " (rounding "
                << r.rounding << "), " << r.values << " values");
  // A point on a face of the box that the combination leaves on either
  // side: the values are read along the most upward combination that the
  // box leaves, the variables it would take out held on their bounds.
  // The invariances' pivots stay fixed, as in the inversion.
  std::vector<unsigned long> pivots = found.invariances.pivots;
  std::sort(pivots.begin(), pivots.end());
  std::vector<unsigned long> movable;
  std::set_difference(free.begin(), free.end(), pivots.begin(), pivots.end(),
                      std::back_inserter(movable));
  trVector within;
  qelReal withinCurvature = 0.0;
  std::vector<unsigned long> held;
  if (!(r.rise > 0.0) && d.alongUnits < 0.0 &&
      upwardWithinBox(active, movable, along,
                      qelUpwardCurvature::firstStep(fx, d.alongUnits), &within,
                      &held, &withinCurvature)) {
    within = namedMoves(active, within);
    const qelUpwardCurvature::Rise onFace = qelUpwardCurvature::riseAlong(
        value, active.point, fx, within, active.lower, active.upper,
        withinCurvature, err);
    if (err != NULL) return false;
    DEBUG_MESSAGE("With the " << held.size()
                  << " variables that the most upward direction takes out "
                     "of the box held on their bounds, the log-likelihood is "
                  << onFace.rise << " higher at " << onFace.at
                  << " along the most upward direction of the others "
                     "(curvature "
                  << withinCurvature << " in the coefficients' units), "
                  << onFace.values << " values");
    if (onFace.rise > 0.0) {
      r = onFace;
      finding->riseAlong = within;
      finding->heldAtBounds = held;
    }
  }
  finding->rise = r.rise;
  finding->riseAt = r.at;
  // The point read, named by what it moves.
  if (r.rise > 0.0) {
    const trVector& read = finding->riseAlong.empty() ? along
                                                      : finding->riseAlong;
    std::vector<std::pair<unsigned long, qelReal> > moves;
    for (unsigned long i = 0; i < read.size() && i < active.point.size();
         ++i) {
      if (read[i] != 0.0) moves.emplace_back(i, active.point[i] + r.at * read[i]);
    }
    finding->point = qelPointRead::of(std::move(moves), active, r.rise);
  }
  return true;
}
