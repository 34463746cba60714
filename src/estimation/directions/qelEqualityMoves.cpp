// The moves of the point that keep the linear and nonlinear equalities
// (qelEqualityMoves.h): a variable's move completed by the least change of
// the variables that the equalities tie to it, a step kept within the box
// without leaving them, and a point taken onto them. Called by the readings
// at a bound: the fall into the box (qelFallIntoBox), the partner's probe
// (qelProbeAlongVariable), the held model's point (qelHeldPointMoves,
// qelHeldBoundsSearch) and the identification's second point
// (qelScoreIdentificationPersisting.cpp), and the opening of an empty latent
// class (qelLatentClassRules::openingOf); and whether a point on them holds
// given variables on given bounds, the test of the held set
// (qelActiveSetFinder::reaches).

#include "qelEqualityMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sstream>

#include "qelErrNullPointer.h"
#include "qelNonLinearProblem.h"
#include "qelTruncatedSolve.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"

using qelVarCovarErrors::fail;
using qelVarCovarErrors::reportError;

namespace {

// Looks up by bisection, so the vector must be in ascending order. moveAlong and reaches sort
// their lists first; along, stepWithinBox and meet rely on their caller for it.
bool listed(const std::vector<unsigned long>& v, unsigned long i) {
  return std::binary_search(v.begin(), v.end(), i);
}

// What a read of a constraint's gradient gave.
enum class GradientRead { ok, failed, error };

// The gradient of h at x into *g, as many entries as h gives (x's): failed
// where h says it has none, error with err set.
GradientRead readGradient(trFunction* h, const trVector& x, trVector* g,
                          qelError*& err) {
  // The function takes its point through a non-const pointer, so it is given a copy and x stays as
  // it is.
  trVector at = x;
  g->assign(x.size(), 0.0);
  qelBoolean success = qelTRUE;
  h->getGradient(&at, g, &success, err);
  if (err != NULL) return GradientRead::error;
  return success ? GradientRead::ok : GradientRead::failed;
}

}  // namespace

// Starts from an empty object, so nothing of an earlier point survives. After a failure the
// equalities gathered before it are still held, and the object does not describe the whole
// problem.
bool qelEqualityMoves::at(qelNonLinearProblem& problem, const trVector& x,
                          const qelVariables& units, qelError*& err) {
  *this = qelEqualityMoves();
  n = x.size();
  setUnits(units);
  for (unsigned long j = 0; j < problem.nLinearEq(); ++j) {
    std::pair<trVector, qelReal> c = problem.getLinEquality(j, err);
    if (err != NULL) return reportError(err);
    // Checked here because addLinear accepts any length: it would pad a short row with zeros and
    // let a long one raise n.
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear equality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    addLinear(c.first, c.second);
  }
  for (unsigned long j = 0; j < problem.nNonLinearEq(); ++j) {
    trFunction* h = problem.getNonLinEquality(j, err);
    if (err != NULL) return reportError(err);
    if (!addNonLinear(h, x, err)) return false;
  }
  return true;
}

// The gradient is read once, at x, and kept. hasTerm, ties, keeps and along work from that stored
// row, so for a nonlinear equality they hold to first order around x only; valuesAt, and through
// it meet, reads the gradient afresh at each point.
bool qelEqualityMoves::addNonLinear(trFunction* h, const trVector& x,
                                    qelError*& err) {
  n = std::max<unsigned long>(n, x.size());
  trVector g;
  if (!constraintGradient(h, x, n, &g, err)) return false;
  nonLinear.push_back(h);
  gradients.push_back(g);
  return true;
}

bool qelEqualityMoves::constraintGradient(trFunction* h, const trVector& x,
                                          unsigned long n, trVector* g,
                                          qelError*& err) {
  if (err != NULL) return reportError(err);
  if (h == NULL) {
    err = new qelErrNullPointer("trFunction");
    return reportError(err);
  }
  const GradientRead read = readGradient(h, x, g, err);
  if (read == GradientRead::error) return reportError(err);
  if (read == GradientRead::failed) {
    return fail("Error in constraint gradient computation", err);
  }
  // A gradient shorter than n is an error, since its missing entries cannot be told from zeros; a
  // longer one is cut to n below.
  if (g->size() < n) {
    std::stringstream str;
    str << "The gradient of a nonlinear constraint has " << g->size()
        << " entries and not " << n;
    return fail(str.str(), err);
  }
  g->resize(n);
  return true;
}

// Stands for a'x = b. The row is stored twice: in linear, with its right side, for the values at a
// point, and in gradients, beside the nonlinear rows, for directions.
void qelEqualityMoves::addLinear(const trVector& a, qelReal b) {
  n = std::max<unsigned long>(n, a.size());
  linear.push_back(a);
  rightSides.push_back(b);
  gradients.push_back(a);
  // This row may have raised n, so the rows stored before it are widened with zeros, which leave
  // their equalities unchanged.
  for (trVector& g : gradients) g.resize(n, 0.0);
  for (trVector& g : linear) g.resize(n, 0.0);
}

bool qelEqualityMoves::hasTerm(unsigned long j) const {
  return std::any_of(
      gradients.begin(), gradients.end(),
      [j](const trVector& g) { return j < g.size() && g[j] != 0.0; });
}

// True where some equality has a term in i and in another variable as well, so that moving i calls
// for a move of the other. With x0 + x1 = 3 both are tied; an equality with a term in x0 alone
// ties nothing.
bool qelEqualityMoves::ties(unsigned long i) const {
  for (const trVector& g : gradients) {
    if (!(i < g.size() && g[i] != 0.0)) continue;
    for (unsigned long j = 0; j < g.size(); ++j) {
      if (j != i && g[j] != 0.0) return true;
    }
  }
  return false;
}

// Solves rows * y = rhs over the movable variables with the smallest sum of (y_j / unit_j)^2, so a
// variable with a larger unit takes more of the change. For the row (1, 1), rhs -1 and units 1 and
// 3, the scaled row is (1, 3) / sqrt(10) and y is (-0.1, -0.9), which sums to -1. The entries of y
// outside movable stay 0.
qelVariables qelEqualityMoves::leastChange(
    const std::vector<trVector>& rows,
    const std::vector<unsigned long>& movable, const qelVariables& rhs) const {
  qelVariables y(n, 0.0);
  const unsigned long m = rows.size();
  if (m == 0 || movable.empty()) return y;
  // Each row of length 1 over the movable variables in their units, so
  // that the units in which an equality is written do not matter.
  std::vector<qelVariables> b(m, qelVariables(movable.size(), 0.0));
  qelVariables r = rhs;
  for (unsigned long k = 0; k < m; ++k) {
    qelReal length = 0.0;
    for (unsigned long a = 0; a < movable.size(); ++a) {
      b[k][a] = rows[k][movable[a]] * unit(movable[a]);
      length += b[k][a] * b[k][a];
    }
    length = std::sqrt(length);
    // A row without a movable term, or with one that is not finite, cannot be scaled. It is zeroed
    // with its right side so that it does not disturb the others; its equality may then stay
    // unmet, which along finds with keeps and meet finds at its next evaluation.
    if (!(length > 0.0) || !std::isfinite(length)) {
      std::fill(b[k].begin(), b[k].end(), 0.0);
      r[k] = 0.0;
      continue;
    }
    for (qelReal& v : b[k]) v /= length;
    r[k] /= length;
  }
  qelMyMatrix bb(m, m);
  for (unsigned long k = 0; k < m; ++k) {
    for (unsigned long l = 0; l < m; ++l) {
      qelReal s = 0.0;
      for (unsigned long a = 0; a < movable.size(); ++a) s += b[k][a] * b[l][a];
      bb.rowPtr[k][l] = s;
    }
  }
  // (B B')^+ r over the singular values beyond the rank tolerance: rows
  // that repeat others take no part.
  const qelVariables t = qelTruncatedSolve::solve(bb, r, qelSQRT_EPSILON);
  for (unsigned long a = 0; a < movable.size(); ++a) {
    qelReal s = 0.0;
    for (unsigned long k = 0; k < m; ++k) s += b[k][a] * t[k];
    // The solution was found in units of each variable, as B't; one more factor of the unit takes
    // it back to the variable's own scale.
    y[movable[a]] = unit(movable[a]) * s;
  }
  return y;
}

// The direction that moves i by 1 and the other variables by the least that keeps the equalities,
// the fixed ones staying put. With x0 + x1 + x2 = 1, i = 0 and x2 fixed, the right side is -1, x1
// takes it all and d is (1, -1, 0). With x1 fixed too nothing can compensate, and the result is
// empty. Callers must therefore check for an empty vector, which an i outside the n variables
// gives as well.
trVector qelEqualityMoves::along(
    unsigned long i, const std::vector<unsigned long>& fixed) const {
  trVector d(n, 0.0);
  if (i >= n) return trVector();
  d[i] = 1.0;
  if (!ties(i)) return d;
  // The variables that an equality has a term in, but i and the fixed.
  std::vector<unsigned long> movable;
  for (unsigned long j = 0; j < n; ++j) {
    if (j == i || listed(fixed, j)) continue;
    if (hasTerm(j)) movable.push_back(j);
  }
  qelVariables rhs(gradients.size(), 0.0);
  for (unsigned long k = 0; k < gradients.size(); ++k) {
    // With d[i] = 1, a row's product with d is zero only if the other terms sum to minus its
    // coefficient on i.
    rhs[k] = -gradients[k][i];
  }
  const qelVariables y = leastChange(gradients, movable, rhs);
  for (unsigned long j : movable) d[j] = y[j];
  // Where the fixed variables leave no room, the equalities are missed:
  // i is pinned, and has no move of its own.
  if (!keeps(d)) return trVector();
  return d;
}

// Whether d leaves each equality unchanged to first order. The sum is compared with the sizes of
// its own terms, so neither the length of d nor the scale of an equality matters; a row that d
// does not touch gives 0 against 0 and passes.
bool qelEqualityMoves::keeps(const trVector& d) const {
  for (const trVector& g : gradients) {
    qelReal missed = 0.0;
    qelReal size = 0.0;
    for (unsigned long j = 0; j < g.size() && j < d.size(); ++j) {
      if (d[j] == 0.0) continue;
      missed += g[j] * d[j];
      size += std::fabs(g[j] * d[j]);
    }
    if (std::fabs(missed) > 1e-9 * size) return false;
  }
  return true;
}

// The step along d at which the quadratic form d'Hd reaches 1 in size: a curvature of 4 gives 0.5.
// The sign of the curvature is dropped.
qelReal qelEqualityMoves::unitAlong(const trVector& d,
                                    const qelMyMatrix& hessian) {
  qelReal c = 0.0;
  for (unsigned long a = 0; a < d.size() && a < hessian.nRows; ++a) {
    if (d[a] == 0.0) continue;
    for (unsigned long b = 0; b < d.size() && b < hessian.nCols; ++b) {
      if (d[b] != 0.0) c += d[a] * hessian.rowPtr[a][b] * d[b];
    }
  }
  // Written as a negation so that a NaN is caught here with zero; infinity then says that the
  // Hessian gives no scale along d.
  if (!(std::fabs(c) > 0.0) || !std::isfinite(c)) {
    return std::numeric_limits<qelReal>::infinity();
  }
  return 1.0 / std::sqrt(std::fabs(c));
}

// The interval of t for which x + t d stays in the box, the intersection of one interval per
// moving variable. For x = 1 in [0, 3] with d = -0.5 the two quotients are 2 and -4, so t runs
// from -4 to 2: a negative entry swaps the ends, hence the min and max. If d moves nothing, both
// ends stay infinite.
void qelEqualityMoves::reach(const trVector& x, const trVector& d,
                             const trVector& lower, const trVector& upper,
                             qelReal* from, qelReal* to) {
  *from = -std::numeric_limits<qelReal>::infinity();
  *to = std::numeric_limits<qelReal>::infinity();
  for (unsigned long j = 0; j < d.size() && j < x.size(); ++j) {
    if (d[j] == 0.0) continue;
    const qelReal a = (lower[j] - x[j]) / d[j];
    const qelReal b = (upper[j] - x[j]) / d[j];
    *from = std::max(*from, std::min(a, b));
    *to = std::min(*to, std::max(a, b));
  }
}

// Takes the step t along a direction such as along gives, with own moved by t itself. A false
// result can leave *out partly moved, or moved but off the equalities, so it is to be used only
// after true.
bool qelEqualityMoves::moveAlong(const trVector& x, const trVector& d,
                                 qelReal t, unsigned long own,
                                 const std::vector<unsigned long>& fixed,
                                 const trVector& lower, const trVector& upper,
                                 trVector* out, qelError*& err) const {
  *out = x;
  for (unsigned long j = 0; j < d.size() && j < x.size(); ++j) {
    if (d[j] == 0.0) continue;
    qelReal v = x[j] + t * d[j];
    if (j == own) v = x[j] + t;
    // A partner that the move takes to its bound lands there, not a
    // rounding beyond it.
    const qelReal slack =
        8.0 * qelEPSILON * (std::fabs(x[j]) + std::fabs(t * d[j]));
    if (v < lower[j]) {
      if (lower[j] - v > slack) return false;
      v = lower[j];
    } else if (v > upper[j]) {
      if (v - upper[j] > slack) return false;
      v = upper[j];
    }
    (*out)[j] = v;
  }
  // Linear equalities hold along all of d, but a nonlinear one only to first order; the point is
  // then brought back onto it with own and the fixed variables held, so that the step asked for is
  // not undone.
  if (nonLinear.empty()) return true;
  std::vector<unsigned long> held = fixed;
  held.push_back(own);
  std::sort(held.begin(), held.end());
  return meet(out, held, lower, upper, err);
}

// Clipping tied variables one by one would break their equality, so they are all shortened by one
// common factor, while untied ones are clipped alone. With x0 + x1 = 1 at (0.8, 0.2), a step of
// (0.4, -0.4) and an upper bound of 1 on x0, the factor is 0.2 / 0.4 = 0.5 and the point is (1,
// 0), still on the equality.
bool qelEqualityMoves::stepWithinBox(const trVector& x, const trVector& dx,
                                     const std::vector<unsigned long>& fixed,
                                     const trVector& lower,
                                     const trVector& upper, trVector* out,
                                     qelError*& err) const {
  // The part of the step that keeps every tied variable within its box.
  qelReal part = 1.0;
  if (!empty()) {
    for (unsigned long j = 0; j < dx.size() && j < x.size(); ++j) {
      if (dx[j] == 0.0 || !ties(j)) continue;
      const qelReal to = x[j] + dx[j];
      if (to > upper[j]) part = std::min(part, (upper[j] - x[j]) / dx[j]);
      if (to < lower[j]) part = std::min(part, (lower[j] - x[j]) / dx[j]);
    }
    // A variable already beyond its bound and stepping further out gives a negative quotient; the
    // tied variables then stay where they are rather than step backward.
    part = std::max(0.0, part);
  }
  *out = x;
  for (unsigned long j = 0; j < dx.size() && j < x.size(); ++j) {
    if (dx[j] == 0.0) continue;
    const qelReal step = (part < 1.0 && ties(j)) ? part * dx[j] : dx[j];
    (*out)[j] = std::min(std::max(x[j] + step, lower[j]), upper[j]);
  }
  if (nonLinear.empty()) return true;
  return meet(out, fixed, lower, upper, err);
}

bool qelEqualityMoves::valuesAt(const trVector& x,
                                std::vector<qelReal>* values,
                                std::vector<qelReal>* sizes,
                                std::vector<trVector>* at,
                                qelError*& err) const {
  values->clear();
  sizes->clear();
  if (at != nullptr) at->clear();
  for (unsigned long k = 0; k < linear.size(); ++k) {
    qelReal v = -rightSides[k];
    qelReal s = std::fabs(rightSides[k]);
    for (unsigned long j = 0; j < linear[k].size() && j < x.size(); ++j) {
      v += linear[k][j] * x[j];
      s += std::fabs(linear[k][j] * x[j]);
    }
    values->push_back(v);
    sizes->push_back(s);
    if (at != nullptr) at->push_back(linear[k]);
  }
  for (trFunction* h : nonLinear) {
    trVector p = x;
    qelBoolean success = qelTRUE;
    const qelReal v = h->getFunction(&p, &success, err);
    if (err != NULL || !success || !std::isfinite(v)) return false;
    trVector g;
    // Needed even when the caller wants no rows, because the size of a nonlinear equality is built
    // from its gradient.
    if (readGradient(h, x, &g, err) != GradientRead::ok) return false;
    g.resize(n);
    if (!std::all_of(g.begin(), g.end(),
                     [](qelReal e) { return std::isfinite(e); })) {
      return false;
    }
    qelReal s = std::fabs(v);
    for (unsigned long j = 0; j < g.size() && j < x.size(); ++j) {
      s += std::fabs(g[j] * x[j]);
    }
    values->push_back(v);
    sizes->push_back(s);
    if (at != nullptr) at->push_back(std::move(g));
  }
  return true;
}

// Puts the listed variables on their given values and asks whether the others, within the box, can
// still meet the equalities. The point found is dropped; only the answer is returned.
bool qelEqualityMoves::reaches(
    const trVector& x, const std::vector<std::pair<unsigned long, qelReal>>& at,
    const trVector& lower, const trVector& upper, qelError*& err) const {
  // If none of the listed variables has a term in the stored gradients, moving them is taken to
  // leave the equalities as they were, and no solve is made.
  if (std::none_of(at.begin(), at.end(),
                   [this](const std::pair<unsigned long, qelReal>& b) {
                     return hasTerm(b.first);
                   })) {
    return true;
  }
  trVector y = x;
  std::vector<unsigned long> fixed;
  for (const std::pair<unsigned long, qelReal>& b : at) {
    if (b.first >= y.size()) continue;
    y[b.first] = b.second;
    fixed.push_back(b.first);
  }
  std::sort(fixed.begin(), fixed.end());
  fixed.erase(std::unique(fixed.begin(), fixed.end()), fixed.end());
  return meet(&y, fixed, lower, upper, err);
}

// The largest miss in the equalities' own units, unlike meets, which judges each miss relative to
// the size of its terms. It is infinite where a value cannot be read and 0 where there are no
// equalities.
qelReal qelEqualityMoves::missAt(const trVector& x, qelError*& err) const {
  std::vector<qelReal> values;
  std::vector<qelReal> sizes;
  if (!valuesAt(x, &values, &sizes, nullptr, err)) {
    return std::numeric_limits<qelReal>::infinity();
  }
  qelReal miss = 0.0;
  for (qelReal v : values) miss = std::max(miss, std::fabs(v));
  return miss;
}

bool qelEqualityMoves::meets(const trVector& x, qelReal* miss,
                             qelError*& err) const {
  std::vector<qelReal> values;
  std::vector<qelReal> sizes;
  if (miss != nullptr) *miss = 0.0;
  if (!valuesAt(x, &values, &sizes, nullptr, err)) {
    if (miss != nullptr) *miss = std::numeric_limits<qelReal>::infinity();
    return false;
  }
  bool all = true;
  for (unsigned long k = 0; k < values.size(); ++k) {
    // The floor keeps an equality whose terms are all zero from dividing 0 by 0.
    const qelReal relative =
        std::fabs(values[k]) / std::max(sizes[k], qelEPSILON);
    if (miss != nullptr) *miss = std::max(*miss, relative);
    all = all && relative <= tolerance;
  }
  return all;
}

// Repeats the least change that the equalities, linearized at the current point, ask for, until
// each is within tolerance of its size, the test that meets makes. x is changed in place and keeps
// its last position when the result is false.
bool qelEqualityMoves::meet(trVector* x,
                            const std::vector<unsigned long>& fixed,
                            const trVector& lower, const trVector& upper,
                            qelError*& err) const {
  if (empty()) return true;
  std::vector<unsigned long> movable;
  // A variable whose bounds leave it no room is held like a fixed one, so that no part of the
  // correction is assigned to it and then clipped away.
  for (unsigned long j = 0; j < n && j < x->size(); ++j) {
    if (!listed(fixed, j) && upper[j] > lower[j]) movable.push_back(j);
  }
  for (int k = 0; k <= meetSteps; ++k) {
    std::vector<qelReal> values;
    std::vector<qelReal> sizes;
    std::vector<trVector> rows;
    if (!valuesAt(*x, &values, &sizes, &rows, err)) return false;
    bool met = true;
    qelVariables rhs(values.size(), 0.0);
    for (unsigned long c = 0; c < values.size(); ++c) {
      met = met && std::fabs(values[c]) <=
                       tolerance * std::max(sizes[c], qelEPSILON);
      rhs[c] = -values[c];
    }
    if (met) return true;
    // The last round only tests the point that the last correction gave, so at most meetSteps
    // corrections are made.
    if (k == meetSteps) break;
    const qelVariables y = leastChange(rows, movable, rhs);
    bool moved = false;
    for (unsigned long j : movable) {
      if (y[j] == 0.0 || !std::isfinite(y[j])) continue;
      // Clipping can leave part of the miss for the next round. With x0 + x1 = 3 at (1, 1), equal
      // units and x0 at most 1.2, the change (0.5, 0.5) gives (1.2, 1.5); the remaining 0.3 is
      // split again, giving (1.2, 1.65), and each further round halves what is left.
      const qelReal v = std::min(std::max((*x)[j] + y[j], lower[j]), upper[j]);
      moved = moved || v != (*x)[j];
      (*x)[j] = v;
    }
    // If clipping undid every change, the next round would start from the same point and compute
    // the same step, so the search ends.
    if (!moved) break;
  }
  return false;
}
