// Identification from each observation's scores: the null directions of
// the QR factor of their matrix over the free variables, equilibrated and
// projected on the directions that the active constraints leave free,
// confirmed at a second point along them and off the point
// (qelScoreIdentification.h).

#include "qelScoreIdentification.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelEquilibratedCholesky.h"
#include "qelNullSpace.h"
#include "qelScoreIdentificationParts.h"
#include "qelScoresFactor.h"
#include "qelSvd.h"
#include "qelSymmetricEigen.h"
#include "trFunction.h"

namespace {

using namespace qelScoreIdentificationParts;

// The pivots of the null directions `kept` (each over the f free
// variables, in the equilibrated units, of length 1), taken from `order`
// (positions among the f, the preferred first): each where its component,
// once the directions are freed of the pivots before it, exceeds `noise`
// and a thousandth of the largest component left in its direction, so
// that the pivots' rows of the directions are independent (the preferred,
// `preferredFirst`, where it exceeds `noise` alone: mu, the usual
// normalisation, however small its share beside times in large units);
// and the echelon basis of the directions, 1 at its own pivot and 0 at the
// others', into echelon (f x k), its columns in increasing order of their
// pivots. False where the order gives fewer pivots than directions.
bool pivotedEchelon(const std::vector<qelVariables>& kept,
                    const std::vector<unsigned long>& order, qelReal noise,
                    bool preferredFirst, std::vector<unsigned long>* pivots,
                    qelMyMatrix* echelon) {
  const unsigned long k = kept.size();
  const unsigned long f = k == 0 ? 0 : kept.front().size();
  qelMyMatrix w(f, k, 0.0);
  for (unsigned long l = 0; l < k; ++l) {
    for (unsigned long a = 0; a < f; ++a) w.rowPtr[a][l] = kept[l][a];
  }
  // Column operations on a copy: the columns left span the directions
  // freed of the pivots taken.
  qelMyMatrix left = w;
  std::vector<bool> used(k, false);
  pivots->clear();
  for (unsigned long a : order) {
    if (pivots->size() == k) break;
    unsigned long best = k;
    for (unsigned long c = 0; c < k; ++c) {
      if (used[c]) continue;
      if (best == k ||
          std::fabs(left.rowPtr[a][c]) > std::fabs(left.rowPtr[a][best])) {
        best = c;
      }
    }
    if (best == k) continue;
    // A pivot well inside its direction (a thousandth of its largest
    // component left, at least), beyond the rounding's: fixing it moves
    // the others by figures that keep their digits.
    qelReal largest = 0.0;
    for (unsigned long r = 0; r < f; ++r) {
      largest = std::max(largest, std::fabs(left.rowPtr[r][best]));
    }
    const bool preferred = preferredFirst && a == order.front();
    if (!(std::fabs(left.rowPtr[a][best]) >
          std::max(noise, preferred ? 0.0 : 1e-3 * largest))) {
      continue;
    }
    used[best] = true;
    pivots->push_back(a);
    for (unsigned long c = 0; c < k; ++c) {
      if (used[c]) continue;
      const qelReal factor = left.rowPtr[a][c] / left.rowPtr[a][best];
      for (unsigned long r = 0; r < f; ++r) {
        left.rowPtr[r][c] -= factor * left.rowPtr[r][best];
      }
    }
  }
  if (pivots->size() != k) return false;
  std::sort(pivots->begin(), pivots->end());
  return solvedAtPivots(w, *pivots, echelon);
}

}  // namespace

qelScoreIdentification::qelScoreIdentification(trFunction* objective)
    : objective(objective) {}

qelReal qelScoreIdentification::roundingBound() {
  return margin * measuredRounding * qelEPSILON;
}

qelReal qelScoreIdentification::boundOfTerms(qelReal terms, qelReal largest) {
  return std::max(roundingBound(),
                  termMargin * termRounding * qelEPSILON * terms / largest);
}

bool qelScoreIdentification::settled(const Decomposed& at) {
  for (bool r : at.rounding) {
    if (r) return false;
  }
  for (unsigned long l = 0; l < at.singular.size(); ++l) {
    const qelReal bound = at.boundOf(l);
    if (!(at.singular[l] / at.largest > bound) && bound != roundingBound()) {
      return false;
    }
  }
  return true;
}

// With the columns of the BHHH matrix B scaled to 1 (the factor's own
// units: B_ii is the squared length of variable i's scores), each entry
// is a sum of at most N products whose magnitudes sum to at most 1, so
// that its rounding is at most N eps, and that of the f x f matrix at most
// f N eps in norm (N the rows that the objective bounds the items by). An
// eigenvalue of its projection on the free directions beyond twice that
// is one of the exact sums: no direction's scores vanish, and the factor
// (which reads singular values 20 eps of the largest or less as null)
// would find none.
bool qelScoreIdentification::nullExcluded(const std::vector<unsigned long>& free,
                                          const qelActiveSet& active,
                                          unsigned long* directions,
                                          qelError*& err) const {
  *directions = 0;
  const unsigned long rows = objective->scoresRowsAtMost();
  if (rows == 0 || !productsKnownAt(active.point)) {
    return false;
  }
  const qelMyMatrix b = knownProducts->getMatrixForLinAlgPackage(err);
  if (err != NULL) return false;
  std::vector<unsigned long> over;
  for (unsigned long i : free) {
    const qelReal d = b.rowPtr[i][i];
    if (!std::isfinite(d)) return false;
    if (d > 0.0) over.push_back(i);
  }
  if (over.empty()) return false;
  const unsigned long f = over.size();
  // The matrix in the scores' units, on the free directions where a
  // constraint is active (m of them).
  qelEquilibratedCholesky equilibrated(b, over, active.gradients);
  const unsigned long m = equilibrated.directions();
  *directions = m;
  if (m == 0) return false;
  // Its smallest eigenvalue is beyond 2 r (r the sums' rounding) where
  // the Cholesky factor of it less 3 r I exists: the factor's own rounding,
  // (m + 1) eps m at most (each diagonal entry is at most 1), is within r
  // wherever the rows outnumber the directions.
  const qelReal rounding =
      static_cast<qelReal>(f) * static_cast<qelReal>(rows) * qelEPSILON;
  const bool excluded = rows > m && equilibrated.factor(3.0 * rounding);
  DEBUG_MESSAGE("The BHHH matrix at the point, over "
                << m << " free directions in the scores' units, less three "
                << "times its rounding, " << 3.0 * rounding
                << (excluded ? ", is positive definite: no item's scores "
                               "vanish along any of them"
                             : ", is not positive definite: the factor "
                               "decides"));
  return excluded;
}

bool qelScoreIdentification::decompose(const trVector& x,
                                       const std::vector<unsigned long>& over,
                                       const std::vector<trVector>& gradients,
                                       Decomposed* out, qelError*& err) {
  const Kept* factor = factorAt(x, err);
  if (factor == nullptr) return false;
  if (!decomposeKept(*factor, over, gradients, out, err)) {
    if (err != NULL || !factor->bounded) return false;
  } else if (!factor->bounded || settled(*out)) {
    return true;
  }
  DEBUG_MESSAGE("A direction may lie within the bounds of its terms' "
                "rounding: the sizes are told");
  factor = factorAt(x, err, {}, true);
  if (factor == nullptr) return false;
  *out = Decomposed();
  return decomposeKept(*factor, over, gradients, out, err);
}

bool qelScoreIdentification::decomposeKept(
    const Kept& kept, const std::vector<unsigned long>& over,
    const std::vector<trVector>& gradients, Decomposed* out, qelError*& err) {
  const Kept* factor = &kept;
  const qelMyMatrix* r = &factor->r;
  out->rows = factor->rows;
  out->bounds.clear();
  const unsigned long n = r->nRows;
  const unsigned long f = over.size();
  out->lengths.assign(f, 0.0);
  out->termRatios.assign(f, 1.0);
  out->rounding.assign(f, false);
  for (unsigned long a = 0; a < f; ++a) {
    bool rounding = false;
    out->lengths[a] = unitOf(*r, over[a], factor->termLengths, &rounding);
    if (!(out->lengths[a] > 0.0) || !std::isfinite(out->lengths[a])) {
      return false;
    }
    out->rounding[a] = rounding;
    if (rounding) {
      out->termRatios[a] = 0.0;
    } else if (over[a] < factor->termLengths.size()) {
      out->termRatios[a] =
          std::max(1.0, factor->termLengths[over[a]] / out->lengths[a]);
    }
  }
  out->zt = qelFreeDirections(gradients, over, out->lengths);
  const unsigned long m = out->zt.nRows;
  if (m == 0) return false;
  // R (over the columns listed, each over its length) Z.
  qelMyMatrix scores(n, m, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long a = 0; a < f; ++a) {
      if (over[a] < i || out->rounding[a]) continue;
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
  // Every column within its terms' rounding: each direction is null, as
  // a fraction of the columns' own unit length.
  if (out->largest == 0.0 &&
      std::all_of(out->rounding.begin(), out->rounding.end(),
                  [](bool r) { return r; })) {
    out->largest = 1.0;
  }
  return out->largest > 0.0;
}

// A variable whose scores are 0 but whose terms are not (terms that cancel
// exactly) is decomposed as a column within its rounding.
std::vector<unsigned long> qelScoreIdentification::movingColumns(
    const Kept& factor, const std::vector<unsigned long>& free) {
  const qelMyMatrix& r = factor.r;
  std::vector<unsigned long> over;
  for (unsigned long i : free) {
    bool moves = i < factor.termLengths.size() && factor.termLengths[i] > 0.0;
    for (unsigned long row = 0; row <= i && row < r.nRows && !moves; ++row) {
      moves = r.rowPtr[row][i] != 0.0;
    }
    if (moves) over.push_back(i);
  }
  return over;
}

bool qelScoreIdentification::find(const std::vector<unsigned long>& free,
                                  const qelActiveSet& active, Finding* finding,
                                  qelError*& err,
                                  const std::vector<trVector>& toRead) {
  return findAt(free, active, finding, err, toRead, false);
}

bool qelScoreIdentification::nullsAtPoint(const std::vector<unsigned long>& free,
                                          const qelActiveSet& active,
                                          Finding* finding, qelError*& err) {
  return findAt(free, active, finding, err, {}, true);
}

qelScoreIdentification::Spared qelScoreIdentification::spared(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    unsigned long* directions, bool* mayHoldRounding, qelError*& err) const {
  *directions = 0;
  // The BHHH matrix cannot exclude a column within its terms' rounding,
  // whose sizes the factor then tells at once.
  *mayHoldRounding = mayHoldRoundingColumns(free, active);
  if (!*mayHoldRounding && nullExcluded(free, active, directions, err)) {
    return Spared::ByProducts;
  }
  if (err != NULL) return Spared::No;
  // The items are known before the pass: no more of them than the
  // directions that the factor would decompose (six people over ten
  // coefficients) leave it nothing to tell, and it is not taken.
  const unsigned long items = objective->scoresItems();
  if (*directions > 0 && items > 0 && items <= *directions) {
    return Spared::ByItems;
  }
  return Spared::No;
}

bool qelScoreIdentification::takesFactorPass(
    const std::vector<unsigned long>& free, const qelActiveSet& active) const {
  if (objective == NULL || !objective->isScoresFactorAvailable() ||
      free.empty() || keptAt(active.point) != nullptr) {
    return false;
  }
  unsigned long directions = 0;
  bool mayHoldRounding = false;
  qelError* err = NULL;
  const Spared spare = spared(free, active, &directions, &mayHoldRounding, err);
  const bool failed = err != NULL;
  delete err;
  return !failed && spare == Spared::No;
}

bool qelScoreIdentification::findAt(const std::vector<unsigned long>& free,
                                    const qelActiveSet& active,
                                    Finding* finding, qelError*& err,
                                    const std::vector<trVector>& toRead,
                                    bool atPointOnly) {
  *finding = Finding();
  if (objective == NULL || !objective->isScoresFactorAvailable() ||
      free.empty()) {
    return true;
  }
  excludedAt.clear();
  unsigned long directions = 0;
  bool mayHoldRounding = false;
  const Spared spare =
      spared(free, active, &directions, &mayHoldRounding, err);
  if (err != NULL) return false;
  if (spare != Spared::No) {
    noteSpared(spare, directions, active, finding);
    return true;
  }
  const unsigned long n = active.point.size();
  // A variable none of whose scores moves is left to the readings of its
  // reach (a saturated class's coefficient, whose scores vanish over a
  // stretch only): the scores decompose the others.
  const Kept* factor = factorAt(active.point, err, toRead, mayHoldRounding);
  if (err != NULL) return false;
  if (factor == nullptr) return true;
  factor = settledColumns(factor, free, err);
  if (err != NULL) return false;
  if (factor == nullptr) return true;
  const std::vector<unsigned long> over = movingColumns(*factor, free);
  if (over.empty()) return true;
  Decomposed at;
  if (!decompose(active.point, over, active.gradients, &at, err)) {
    return err == NULL;
  }
  finding->decomposed = true;
  const unsigned long m = at.singular.size();
  finding->bound = roundingBound();
  finding->rows = at.rows;
  finding->decomposedDirections = m;
  // No more rows than directions: the factor has m - rows null directions
  // whatever the model, and an invariance cannot be told among them.
  if (finding->cannotTell()) {
    DEBUG_MESSAGE("The scores have " << at.rows << " rows over " << m
                                     << " directions: they cannot tell an "
                                        "invariance");
    return true;
  }
  const std::vector<unsigned long> nullAt = nullSingularDirections(at, finding);
  if (nullAt.empty()) return true;
  std::vector<qelVariables> nulls;
  std::vector<qelVariables> nullsY;
  if (!nullDirections(at, nullAt, &nulls, &nullsY, err)) return false;
  // The combinations of the null directions that stay null at the second
  // point, each as its coefficients over them.
  std::vector<qelVariables> persist;
  std::vector<qelVariables> there;
  qelReal turned = 0.0;
  if (atPointOnly) {
    for (unsigned long l = 0; l < nulls.size(); ++l) {
      qelVariables c(nulls.size(), 0.0);
      c[l] = 1.0;
      persist.push_back(c);
    }
    there = nulls;
  } else if (!persistingCombinations(over, active, nulls, &persist, &there,
                                     &turned, err)) {
    return false;
  }
  std::vector<qelVariables> kept;
  std::vector<qelVariables> keptThere;
  combine(at, nullAt, nullsY, persist, there, &kept, &keptThere, finding);
  finding->passing = nulls.size() - kept.size();
  if (!atPointOnly) {
    DEBUG_MESSAGE("... of which " << kept.size()
                                  << " stay null at a second point");
  }
  name(over, at, kept, keptThere, turned, n, finding);
  bool floor = true;
  for (const qelVariables& d : finding->directions) {
    finding->open.push_back(openAlong(at, over, d, &floor));
  }
  // The reach of an invariance is a figure of the sizes, which bounds give
  // only where the rounding along it is the factor's own: the finding is
  // taken again with the sizes told.
  const Kept* now = floor ? nullptr : keptAt(active.point);
  if (now != nullptr && now->bounded) {
    DEBUG_MESSAGE("The rounding along a null direction is the bounds': the "
                  "sizes are told");
    if (factorAt(active.point, err, {}, true) == nullptr) return err == NULL;
    return findAt(free, active, finding, err, toRead, atPointOnly);
  }
  return true;
}

void qelScoreIdentification::noteSpared(Spared spare,
                                        unsigned long directions,
                                        const qelActiveSet& active,
                                        Finding* finding) {
  if (spare == Spared::ByProducts) {
    excludedAt = active.point;
    return;
  }
  const unsigned long items = objective->scoresItems();
  finding->decomposed = true;
  finding->rows = items;
  finding->decomposedDirections = directions;
  DEBUG_MESSAGE("The scores have at most "
                << items << " rows over " << directions
                << " directions: they cannot tell an invariance, and their "
                   "factor is not taken");
}

std::vector<unsigned long> qelScoreIdentification::nullSingularDirections(
    const Decomposed& at, Finding* finding) {
  const unsigned long m = at.singular.size();
  std::vector<unsigned long> nullAt;
  finding->nextSingularValue = 1.0;
  qelReal largestNull = 0.0;
  qelReal nextBound = roundingBound();
  for (unsigned long l = 0; l < m; ++l) {
    const qelReal fraction = at.singular[l] / at.largest;
    const qelReal bound = at.boundOf(l);
    if (fraction <= bound) {
      nullAt.push_back(l);
      largestNull = std::max(largestNull, fraction);
      finding->bound = std::max(finding->bound, bound);
    } else if (fraction < finding->nextSingularValue) {
      finding->nextSingularValue = fraction;
      nextBound = bound;
    }
  }
  DEBUG_MESSAGE("The scores over "
                << m
                << " directions: smallest singular value beyond their "
                   "rounding "
                << finding->nextSingularValue << " of the largest (its "
                << "rounding " << nextBound << "), " << nullAt.size()
                << " within it (" << finding->bound
                << "), the largest of them " << largestNull);
  return nullAt;
}

// Each null direction over the variables, in their units: y = Z v, x =
// y / c.
bool qelScoreIdentification::nullDirections(
    const Decomposed& at, const std::vector<unsigned long>& nullAt,
    std::vector<qelVariables>* nulls, std::vector<qelVariables>* nullsY,
    qelError*& err) {
  const unsigned long f = at.lengths.size();
  for (unsigned long l : nullAt) {
    qelVariables y(f, 0.0);
    multTranspVec(at.zt, at.v.getColumn(l), y, err);
    if (err != NULL) return false;
    qelVariables x(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) x[a] = y[a] / at.lengths[a];
    nullsY->push_back(y);
    nulls->push_back(x);
  }
  return true;
}

void qelScoreIdentification::combine(
    const Decomposed& at, const std::vector<unsigned long>& nullAt,
    const std::vector<qelVariables>& nullsY,
    const std::vector<qelVariables>& persist,
    const std::vector<qelVariables>& there, std::vector<qelVariables>* kept,
    std::vector<qelVariables>* keptThere, Finding* finding) {
  const unsigned long f = at.lengths.size();
  for (unsigned long p = 0; p < persist.size(); ++p) {
    const qelVariables& c = persist[p];
    qelVariables y(f, 0.0);
    qelReal squares = 0.0;
    qelReal weighted = 0.0;
    for (unsigned long l = 0; l < nullsY.size(); ++l) {
      for (unsigned long a = 0; a < f; ++a) y[a] += c[l] * nullsY[l][a];
      const qelReal w = at.singular[nullAt[l]];
      squares += c[l] * c[l];
      weighted += c[l] * c[l] * w * w;
    }
    if (!normalised(&y) || !(squares > 0.0)) continue;
    kept->push_back(y);
    // The direction at the second point, in the point's units of the
    // scores.
    qelVariables yThere(f, 0.0);
    if (p < there.size() && there[p].size() == f) {
      for (unsigned long a = 0; a < f; ++a) {
        yThere[a] = there[p][a] * at.lengths[a];
      }
    }
    keptThere->push_back(yThere);
    // The singular vectors are orthonormal: the scores' length along the
    // combination.
    finding->singularValues.push_back(std::sqrt(weighted / squares) /
                                      at.largest);
  }
}

// The combinations of `nulls` (each over the variables of `over`, in their
// units) that persist at the second point, and at a point farther off
// where some did and others did not, with their nearest directions there
// and the angle by which they turned.
bool qelScoreIdentification::persistingCombinations(
    const std::vector<unsigned long>& over, const qelActiveSet& active,
    const std::vector<qelVariables>& nulls, std::vector<qelVariables>* persist,
    std::vector<qelVariables>* there, qelReal* turned, qelError*& err) {
  if (!persisting(over, active, nulls, nulls, 1.0, persist, there, turned,
                  err)) {
    return false;
  }
  // Where some nulls persisted and others did not, a symmetry of the model
  // shapes the point (nests started alike, classes merged): near its set,
  // nulls of a higher order than the second point's distance from it
  // (four merged classes, whose splits' nulls fall off as powers of it)
  // can stay within the rounding. The combinations that persisted must
  // persist at a point farther off that set too.
  if (!persist->empty() && persist->size() < nulls.size()) {
    const unsigned long f = over.size();
    std::vector<qelVariables> tested;
    for (const qelVariables& c : *persist) {
      qelVariables x(f, 0.0);
      for (unsigned long l = 0; l < nulls.size(); ++l) {
        for (unsigned long a = 0; a < f; ++a) x[a] += c[l] * nulls[l][a];
      }
      tested.push_back(x);
    }
    std::vector<qelVariables> farther;
    qelReal turnedFarther = 0.0;
    if (!persisting(over, active, nulls, tested, fartherPoint, &farther,
                    there, &turnedFarther, err)) {
      return false;
    }
    std::vector<qelVariables> both;
    for (const qelVariables& e : farther) {
      qelVariables c(nulls.size(), 0.0);
      for (unsigned long j = 0; j < persist->size(); ++j) {
        for (unsigned long l = 0; l < nulls.size(); ++l) {
          c[l] += e[j] * (*persist)[j][l];
        }
      }
      both.push_back(c);
    }
    *persist = std::move(both);
    *turned = std::max(*turned, turnedFarther);
  }
  return true;
}

// The finding's pivots, members, echelon basis and directions, from the
// combinations that persisted (`kept`, each over the variables of `over`
// in the units of the scores at the point; `keptThere` their nearest
// directions at the second point, in the same units), as find names them.
bool qelScoreIdentification::pivotsAmong(
    const std::vector<unsigned long>& over,
    const std::vector<qelVariables>& nulls, qelReal noise,
    std::vector<unsigned long>* pivotsAt, qelMyMatrix* echelon) const {
  const unsigned long f = over.size();
  // The pivots' order: the preferred variable (mu), then from the last
  // variable back, so that the model, not the point, chooses them.
  std::vector<unsigned long> order;
  for (unsigned long a = 0; a < f; ++a) {
    if (over[a] == preferred) order.push_back(a);
  }
  for (unsigned long a = f; a-- > 0;) {
    if (over[a] != preferred) order.push_back(a);
  }
  const bool preferredFirst = !order.empty() && over[order.front()] == preferred;
  return pivotedEchelon(nulls, order, noise, preferredFirst, pivotsAt, echelon);
}

std::vector<unsigned long> qelScoreIdentification::pivotsOf(
    const std::vector<unsigned long>& over,
    const std::vector<qelVariables>& nulls, qelReal noise) const {
  std::vector<unsigned long> at;
  qelMyMatrix e;
  std::vector<unsigned long> pivots;
  if (nulls.empty() || !pivotsAmong(over, nulls, noise, &at, &e)) return pivots;
  for (unsigned long a : at) pivots.push_back(over[a]);
  std::sort(pivots.begin(), pivots.end());
  return pivots;
}

void qelScoreIdentification::name(const std::vector<unsigned long>& over,
                                  const Decomposed& at,
                                  const std::vector<qelVariables>& kept,
                                  const std::vector<qelVariables>& keptThere,
                                  qelReal turned, unsigned long n,
                                  Finding* finding) const {
  const unsigned long f = over.size();
  const unsigned long k = kept.size();
  if (k == 0) return;
  // A component is the scores' rounding where it lies within what the
  // rounding leaves in a null direction, the bound over the gap to the
  // smallest singular value that is not null, a thousand times over.
  qelReal noise = std::min(
      1e-3, std::max(1e-9, 1e3 * finding->bound / finding->nextSingularValue));
  // Where nulls at the point did not persist (a symmetry's beside the
  // invariances), the combinations that did are known to the angle by
  // which the invariances turned between the two points: the symmetry's
  // directions take that much of them.
  if (finding->passing > 0) noise = std::max(noise, 2.0 * turned);
  std::vector<unsigned long> pivotsAt;
  qelMyMatrix e;
  if (!pivotsAmong(over, kept, noise, &pivotsAt, &e)) return;
  // A member carries its direction at the point and at the second point:
  // near a symmetry's set a direction null at the point takes components
  // of the symmetry's nearly null ones (the scale of two nests alike),
  // which the second point, off that set, leaves out.
  std::vector<unsigned long> sortedPivots(pivotsAt);
  std::sort(sortedPivots.begin(), sortedPivots.end());
  qelMyMatrix wThere(f, k, 0.0);
  for (unsigned long l = 0; l < k; ++l) {
    for (unsigned long a = 0; a < f; ++a) wThere.rowPtr[a][l] = keptThere[l][a];
  }
  qelMyMatrix eThere;
  const bool seenThere = solvedAtPivots(wThere, sortedPivots, &eThere);
  const auto material = [&](const qelMyMatrix& m, unsigned long a,
                            unsigned long l) {
    qelReal largest = 0.0;
    for (unsigned long b = 0; b < f; ++b) {
      largest = std::max(largest, std::fabs(m.rowPtr[b][l]));
    }
    return std::fabs(m.rowPtr[a][l]) > noise * largest;
  };
  std::vector<bool> member(f, false);
  finding->membersOf.assign(k, std::vector<unsigned long>());
  for (unsigned long l = 0; l < k; ++l) {
    for (unsigned long a = 0; a < f; ++a) {
      if (material(e, a, l) && (!seenThere || material(eThere, a, l))) {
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
}

// The bound of measure is a fraction of the largest singular value per
// unit of the direction's part on the free directions, |y_p| = |Z' y| (the
// rows of Z' are orthonormal).
qelReal qelScoreIdentification::openAlong(const Decomposed& at,
                                          const std::vector<unsigned long>& over,
                                          const qelVariables& direction,
                                          bool* floor) {
  std::vector<qelReal> y(over.size(), 0.0);
  for (unsigned long a = 0; a < over.size(); ++a) {
    if (over[a] < direction.size()) y[a] = direction[over[a]] * at.lengths[a];
  }
  qelReal alongY = 0.0;
  qelReal squared = 0.0;
  const qelReal within = at.measure(y, &alongY, &squared);
  if (within != roundingBound()) *floor = false;
  qelReal size = 0.0;
  for (unsigned long b = 0; b < at.zt.nRows; ++b) {
    qelReal u = 0.0;
    for (unsigned long c = 0; c < y.size() && c < at.zt.nCols; ++c) {
      u += at.zt.rowPtr[b][c] * y[c];
    }
    size += u * u;
  }
  const qelReal open = within * at.largest * std::sqrt(size);
  return std::isfinite(open) ? open : 0.0;
}

void qelScoreIdentification::Finding::dropMoving(unsigned long l) {
  if (l >= directions.size()) return;
  directions.erase(directions.begin() + l);
  if (l < singularValues.size()) {
    singularValues.erase(singularValues.begin() + l);
  }
  if (l < pivots.size()) pivots.erase(pivots.begin() + l);
  if (l < membersOf.size()) membersOf.erase(membersOf.begin() + l);
  if (l < open.size()) open.erase(open.begin() + l);
  members.clear();
  for (const std::vector<unsigned long>& of : membersOf) {
    members.insert(members.end(), of.begin(), of.end());
  }
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  if (l < echelon.nCols) {
    qelMyMatrix without(echelon.nRows, echelon.nCols - 1, 0.0);
    for (unsigned long i = 0; i < echelon.nRows; ++i) {
      for (unsigned long c = 0, to = 0; c < echelon.nCols; ++c) {
        if (c != l) without.rowPtr[i][to++] = echelon.rowPtr[i][c];
      }
    }
    echelon = std::move(without);
  }
}
