// Identification from the items' scores: the null directions of the QR
// factor of their matrix over the free variables, equilibrated and
// projected on the directions that the active constraints leave free,
// confirmed at a second point along them (qelScoreIdentification.h).

#include "qelScoreIdentification.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelNullSpace.h"
#include "qelScoresFactor.h"
#include "qelSvd.h"
#include "trFunction.h"

namespace {

// A relative tolerance on the normalised constraint gradients, as the
// Hessian's projection takes it.
const qelReal rankTolerance = qelSQRT_EPSILON;

// The points whose factors are kept: the point and its second points.
const unsigned long keptPoints = 4;

// y := x / |x| over the n values; false where x is 0.
bool normalised(qelVariables* x) {
  qelReal squares = 0.0;
  for (qelReal v : *x) squares += v * v;
  if (!(squares > 0.0) || !std::isfinite(squares)) return false;
  const qelReal length = std::sqrt(squares);
  for (qelReal& v : *x) v /= length;
  return true;
}

// The pivots of the null directions `kept` (each over the f free
// variables, in the equilibrated units): the largest component, each
// chosen after the directions are freed of the pivots before it (a QR of
// the directions with column pivoting), into pivots (positions among the
// f); and the echelon basis of the directions, 1 at its own pivot and 0 at
// the others', into echelon (f x k). False where the directions are not
// independent.
bool pivotedEchelon(const std::vector<qelVariables>& kept,
                    std::vector<unsigned long>* pivots, qelMyMatrix* echelon) {
  const unsigned long k = kept.size();
  const unsigned long f = k == 0 ? 0 : kept.front().size();
  qelMyMatrix w(f, k, 0.0);
  for (unsigned long l = 0; l < k; ++l) {
    for (unsigned long a = 0; a < f; ++a) w.rowPtr[a][l] = kept[l][a];
  }
  std::vector<unsigned long>& pivotsAt = *pivots;
  pivotsAt.clear();
  for (unsigned long l = 0; l < k; ++l) {
    unsigned long best = f;
    qelReal bestNorm = 0.0;
    for (unsigned long a = 0; a < f; ++a) {
      if (std::find(pivotsAt.begin(), pivotsAt.end(), a) != pivotsAt.end()) {
        continue;
      }
      qelReal squares = 0.0;
      for (unsigned long c = l; c < k; ++c) {
        squares += w.rowPtr[a][c] * w.rowPtr[a][c];
      }
      if (squares > bestNorm) {
        bestNorm = squares;
        best = a;
      }
    }
    if (best == f) break;
    // A reflection of columns l..k-1 that leaves row `best` in column l
    // alone.
    std::vector<qelReal> u(k, 0.0);
    qelReal alpha = std::sqrt(bestNorm);
    if (w.rowPtr[best][l] > 0.0) alpha = -alpha;
    for (unsigned long c = l; c < k; ++c) u[c] = w.rowPtr[best][c];
    u[l] -= alpha;
    qelReal uu = 0.0;
    for (unsigned long c = l; c < k; ++c) uu += u[c] * u[c];
    if (uu > 0.0) {
      for (unsigned long a = 0; a < f; ++a) {
        qelReal dot = 0.0;
        for (unsigned long c = l; c < k; ++c) dot += w.rowPtr[a][c] * u[c];
        const qelReal scale = 2.0 * dot / uu;
        for (unsigned long c = l; c < k; ++c) w.rowPtr[a][c] -= scale * u[c];
      }
    }
    pivotsAt.push_back(best);
  }
  if (pivotsAt.size() != k) return false;
  // The echelon basis: E = W (W at the pivots)^-1, in the equilibrated
  // units, by solving the lower triangle that the reflections left there.
  qelMyMatrix& e = *echelon;
  e = qelMyMatrix(f, k, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    for (unsigned long l = k; l-- > 0;) {
      // Row a of E times row l of L (lower triangular) sums to W[a][l]:
      // E[a][l] L[l][l] + sum_{c > l} E[a][c] L[c][l] = W[a][l].
      qelReal sum = w.rowPtr[a][l];
      for (unsigned long c = l + 1; c < k; ++c) {
        sum -= e.rowPtr[a][c] * w.rowPtr[pivotsAt[c]][l];
      }
      e.rowPtr[a][l] = sum / w.rowPtr[pivotsAt[l]][l];
    }
  }
  return true;
}

}  // namespace

// The scores over the variables decomposed, with their own units c (the
// length of each variable's column of scores) and the free directions zt
// (rows of Z', over `over`; the identity without constraints).
struct qelScoreIdentification::Decomposed {
  std::vector<qelReal> lengths;
  qelMyMatrix zt;
  qelVariables singular;
  qelMyMatrix v;
  qelReal largest = 0.0;
};

qelScoreIdentification::qelScoreIdentification(trFunction* objective)
    : objective(objective) {}

qelReal qelScoreIdentification::roundingBound(unsigned long directions) {
  return std::sqrt(static_cast<qelReal>(std::max(1UL, directions))) * gamma *
         qelEPSILON;
}

const qelMyMatrix* qelScoreIdentification::factorAt(const trVector& x,
                                                    qelError*& err) {
  for (const Kept& k : kept) {
    if (k.at == x) return k.ok ? &k.r : nullptr;
  }
  Kept k;
  k.at = x;
  qelScoresFactor factor(x.size());
  qelBoolean success = qelTRUE;
  trVector at(x);
  k.ok = objective->getScoresFactor(&at, &factor, &success, err) &&
         success != qelFALSE && err == NULL;
  if (err != NULL) return nullptr;
  if (k.ok) k.r = factor.triangle();
  if (kept.size() == keptPoints) kept.erase(kept.begin());
  kept.push_back(std::move(k));
  return kept.back().ok ? &kept.back().r : nullptr;
}

bool qelScoreIdentification::decompose(const trVector& x,
                                       const std::vector<unsigned long>& over,
                                       const std::vector<trVector>& gradients,
                                       Decomposed* out, qelError*& err) {
  const qelMyMatrix* r = factorAt(x, err);
  if (r == nullptr) return false;
  const unsigned long n = r->nRows;
  const unsigned long f = over.size();
  out->lengths.assign(f, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    qelReal squares = 0.0;
    for (unsigned long i = 0; i <= over[a] && i < n; ++i) {
      squares += r->rowPtr[i][over[a]] * r->rowPtr[i][over[a]];
    }
    out->lengths[a] = std::sqrt(squares);
    if (!(out->lengths[a] > 0.0) || !std::isfinite(out->lengths[a])) {
      return false;
    }
  }
  // The constraints' gradients in the equilibrated units: a'x = (a / c)'y.
  std::vector<qelVariables> rows;
  for (const trVector& g : gradients) {
    qelVariables row(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) row[a] = g[over[a]] / out->lengths[a];
    rows.push_back(row);
  }
  if (rows.empty()) {
    out->zt = qelMyMatrix(f, f, 0.0);
    for (unsigned long a = 0; a < f; ++a) out->zt.rowPtr[a][a] = 1.0;
  } else {
    out->zt = qelNullSpaceBasis(rows, f, rankTolerance);
  }
  const unsigned long m = out->zt.nRows;
  if (m == 0) return false;
  // R (over the columns listed, each over its length) Z.
  qelMyMatrix scores(n, m, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long a = 0; a < f; ++a) {
      if (over[a] < i) continue;
      const qelReal e = r->rowPtr[i][over[a]] / out->lengths[a];
      if (e == 0.0) continue;
      for (unsigned long b = 0; b < m; ++b) {
        scores.rowPtr[i][b] += e * out->zt.rowPtr[b][a];
      }
    }
  }
  qelSvd svd(&scores);
  svd.computeSvd(err);
  if (err != NULL || svd.isSuccessful() == qelFALSE) return false;
  out->singular = *svd.getSingularValues();
  out->v = *svd.getV();
  out->largest = 0.0;
  for (qelReal w : out->singular) out->largest = std::max(out->largest, w);
  return out->largest > 0.0;
}

bool qelScoreIdentification::find(const std::vector<unsigned long>& free,
                                  const qelActiveSet& active, Finding* finding,
                                  qelError*& err) {
  *finding = Finding();
  if (objective == NULL || !objective->isScoresFactorAvailable() ||
      free.empty()) {
    return true;
  }
  const unsigned long n = active.point.size();
  // A variable none of whose scores moves is left to the readings of its
  // reach (a saturated class's coefficient, whose scores vanish over a
  // stretch only): the scores decompose the others.
  const qelMyMatrix* r = factorAt(active.point, err);
  if (err != NULL) return false;
  if (r == nullptr) return true;
  std::vector<unsigned long> over;
  for (unsigned long i : free) {
    bool moves = false;
    for (unsigned long row = 0; row <= i && row < r->nRows && !moves; ++row) {
      moves = r->rowPtr[row][i] != 0.0;
    }
    if (moves) over.push_back(i);
  }
  if (over.empty()) return true;
  Decomposed at;
  if (!decompose(active.point, over, active.gradients, &at, err)) {
    return err == NULL;
  }
  finding->decomposed = true;
  const unsigned long m = at.singular.size();
  finding->bound = roundingBound(m);
  std::vector<unsigned long> nullAt;
  finding->nextSingularValue = 1.0;
  qelReal largestNull = 0.0;
  for (unsigned long l = 0; l < m; ++l) {
    const qelReal fraction = at.singular[l] / at.largest;
    if (fraction <= finding->bound) {
      nullAt.push_back(l);
      largestNull = std::max(largestNull, fraction);
    } else {
      finding->nextSingularValue =
          std::min(finding->nextSingularValue, fraction);
    }
  }
  DEBUG_MESSAGE("The items' scores over "
                << m
                << " directions: smallest singular value beyond their "
                   "rounding "
                << finding->nextSingularValue << " of the largest, "
                << nullAt.size() << " within it (" << finding->bound
                << "), the largest of them " << largestNull);
  if (nullAt.empty()) return true;
  // Each null direction over the variables, in their units: y = Z v, x =
  // y / c.
  const unsigned long f = over.size();
  std::vector<qelVariables> nulls;
  std::vector<qelVariables> nullsY;
  for (unsigned long l : nullAt) {
    qelVariables y(f, 0.0);
    multTranspVec(at.zt, at.v.getColumn(l), y, err);
    if (err != NULL) return false;
    qelVariables x(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) x[a] = y[a] / at.lengths[a];
    nullsY.push_back(y);
    nulls.push_back(x);
  }
  std::vector<bool> persists;
  if (!persisting(at, over, active, nulls, &persists, err)) return false;
  std::vector<qelVariables> kept;
  for (unsigned long l = 0; l < nulls.size(); ++l) {
    if (persists[l]) {
      kept.push_back(nullsY[l]);
      finding->singularValues.push_back(at.singular[nullAt[l]] / at.largest);
    } else {
      ++finding->passing;
    }
  }
  DEBUG_MESSAGE("... of which " << kept.size()
                                << " stay null at a second point along them");
  const unsigned long k = kept.size();
  if (k == 0) return true;
  std::vector<unsigned long> pivotsAt;
  qelMyMatrix e;
  if (!pivotedEchelon(kept, &pivotsAt, &e)) return true;
  // A component is the scores' rounding where it lies within what the
  // rounding leaves in a null direction, the bound over the gap to the
  // smallest singular value that is not null, a thousand times over.
  const qelReal noise = std::min(
      1e-3, std::max(1e-9, 1e3 * finding->bound / finding->nextSingularValue));
  std::vector<bool> member(f, false);
  finding->membersOf.assign(k, std::vector<unsigned long>());
  for (unsigned long l = 0; l < k; ++l) {
    qelReal largest = 0.0;
    for (unsigned long a = 0; a < f; ++a) {
      largest = std::max(largest, std::fabs(e.rowPtr[a][l]));
    }
    for (unsigned long a = 0; a < f; ++a) {
      if (std::fabs(e.rowPtr[a][l]) > noise * largest) {
        member[a] = true;
        finding->membersOf[l].push_back(over[a]);
      }
    }
  }
  finding->echelon = qelMyMatrix(n, k, 0.0);
  for (unsigned long a = 0; a < f; ++a) {
    if (member[a]) finding->members.push_back(over[a]);
    for (unsigned long l = 0; l < k; ++l) {
      finding->echelon.rowPtr[over[a]][l] = e.rowPtr[a][l] / at.lengths[a];
    }
  }
  for (unsigned long l = 0; l < k; ++l) {
    finding->pivots.push_back(over[pivotsAt[l]]);
    qelVariables d(n, 0.0);
    for (unsigned long i : finding->membersOf[l]) {
      d[i] = finding->echelon.rowPtr[i][l];
    }
    normalised(&d);
    finding->directions.push_back(d);
  }
  return true;
}

// The second point: the null directions summed, secondPointStep units of
// the equilibrated scores from the point, and offSlice units along a fixed
// direction of the free ones orthogonal to them, on the side where the box
// leaves more of that step (shortened to the box). Off the point's slice: a
// direction null on a slice alone (two classes merged, along their
// probabilities, wherever their split is 0) is null at no point beside it,
// and an invariance's null persists everywhere. A direction persists where
// its projection on the null directions of the scores there, in their
// units, is at least `persistence` of its length.
bool qelScoreIdentification::persisting(const Decomposed& at,
                                        const std::vector<unsigned long>& over,
                                        const qelActiveSet& active,
                                        const std::vector<qelVariables>& nulls,
                                        std::vector<bool>* persists,
                                        qelError*& err) {
  persists->assign(nulls.size(), false);
  const unsigned long f = over.size();
  const unsigned long m = at.zt.nRows;
  // The null directions on the free directions, in the scores' units.
  std::vector<qelVariables> inZ;
  for (const qelVariables& x : nulls) {
    qelVariables z(m, 0.0);
    for (unsigned long b = 0; b < m; ++b) {
      for (unsigned long a = 0; a < f; ++a) {
        z[b] += at.zt.rowPtr[b][a] * x[a] * at.lengths[a];
      }
    }
    normalised(&z);
    inZ.push_back(z);
  }
  qelVariables z(m, 0.0);
  for (const qelVariables& d : inZ) {
    for (unsigned long b = 0; b < m; ++b) {
      z[b] += secondPointStep * d[b] /
              std::sqrt(static_cast<qelReal>(nulls.size()));
    }
  }
  // A fixed direction that spreads over every free direction, freed of the
  // null ones (Gram-Schmidt twice, for the digits).
  qelVariables off(m, 0.0);
  for (unsigned long b = 0; b < m; ++b) off[b] = std::sin(1.3 * b + 0.7);
  for (int twice = 0; twice < 2; ++twice) {
    for (const qelVariables& d : inZ) {
      const qelReal dot = qelDot(off, d);
      for (unsigned long b = 0; b < m; ++b) off[b] -= dot * d[b];
    }
  }
  if (normalised(&off)) {
    for (unsigned long b = 0; b < m; ++b) z[b] += offSlice * off[b];
  }
  qelVariables step(f, 0.0);
  multTranspVec(at.zt, z, step, err);
  if (err != NULL) return false;
  for (unsigned long a = 0; a < f; ++a) step[a] /= at.lengths[a];
  // The fraction of the step that the box leaves on each side.
  const auto room = [&](qelReal sign) {
    qelReal t = 1.0;
    for (unsigned long a = 0; a < f; ++a) {
      const unsigned long i = over[a];
      const qelReal s = sign * step[a];
      if (s > 0.0 && active.upper[i] < qelMaxReal) {
        t = std::min(t, (active.upper[i] - active.point[i]) / s);
      } else if (s < 0.0 && active.lower[i] > -qelMaxReal) {
        t = std::min(t, (active.lower[i] - active.point[i]) / s);
      }
    }
    return std::max(0.0, t);
  };
  const qelReal forward = room(1.0);
  const qelReal backward = room(-1.0);
  const qelReal sign = forward >= backward ? 1.0 : -1.0;
  const qelReal t = sign * std::max(forward, backward);
  if (t == 0.0) return true;
  trVector second(active.point);
  for (unsigned long a = 0; a < f; ++a) second[over[a]] += t * step[a];
  Decomposed there;
  if (!decompose(second, over, active.gradients, &there, err)) {
    return err == NULL;
  }
  const qelReal bound = roundingBound(there.singular.size());
  std::vector<unsigned long> nullThere;
  for (unsigned long l = 0; l < there.singular.size(); ++l) {
    if (there.singular[l] / there.largest <= bound) nullThere.push_back(l);
  }
  if (nullThere.empty()) return true;
  for (unsigned long d = 0; d < nulls.size(); ++d) {
    // The direction in the units of the scores there, on the free
    // directions there.
    qelVariables y(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) y[a] = nulls[d][a] * there.lengths[a];
    qelVariables zt(there.zt.nRows, 0.0);
    multVec(there.zt, y, zt, err);
    if (err != NULL) return false;
    if (!normalised(&zt)) continue;
    qelReal projection = 0.0;
    for (unsigned long l : nullThere) {
      const qelReal dot = qelDot(there.v.getColumn(l), zt);
      projection += dot * dot;
    }
    (*persists)[d] = std::sqrt(projection) >= persistence;
  }
  return true;
}

std::vector<unsigned long> qelScoreIdentification::movedByNormalisation(
    const Finding& finding, const std::vector<unsigned long>& reduced,
    const qelMyMatrix& inverse, qelReal precision) {
  std::vector<unsigned long> moved;
  const unsigned long k = finding.pivots.size();
  const qelMyMatrix& e = finding.echelon;
  for (unsigned long a = 0; a < reduced.size(); ++a) {
    const unsigned long i = reduced[a];
    if (i >= e.nRows ||
        std::binary_search(finding.members.begin(), finding.members.end(), i)) {
      continue;
    }
    const qelReal varI = inverse.rowPtr[a][a];
    if (!(varI > 0.0)) continue;
    bool moves = false;
    for (unsigned long l = 0; l < k && l < finding.membersOf.size() && !moves;
         ++l) {
      const qelReal ei = e.rowPtr[i][l];
      if (ei == 0.0) continue;
      // Each member of direction l that may be fixed in place of its
      // pivot (a member of another direction has a component of rounding
      // along this one).
      const std::vector<unsigned long>& ofL = finding.membersOf[l];
      for (unsigned long b = 0; b < reduced.size() && !moves; ++b) {
        const unsigned long q = reduced[b];
        if (!std::binary_search(ofL.begin(), ofL.end(), q)) continue;
        const qelReal eq = e.rowPtr[q][l];
        const qelReal varQ = inverse.rowPtr[b][b];
        if (q == i || eq == 0.0 || !(varQ > 0.0)) continue;
        const qelReal ratio = ei / eq;
        const qelReal along = std::fabs(ratio) * std::sqrt(varQ / varI);
        const qelReal changed = std::fabs(-2.0 * ratio * inverse.rowPtr[a][b] +
                                          ratio * ratio * varQ) /
                                varI;
        moves = along > precision || changed > 2.0 * precision;
      }
    }
    if (moves) moved.push_back(i);
  }
  return moved;
}
