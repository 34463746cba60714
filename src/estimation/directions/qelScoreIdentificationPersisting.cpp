// The second points of the identification from the items' scores
// (qelScoreIdentification.h): a null direction of the scores at the point
// is an invariance where it stays null at a point along the nulls and off
// the point's set; what persists is compared as a subspace.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelEqualityMoves.h"
#include "qelScoreIdentification.h"
#include "qelScoreIdentificationParts.h"
#include "qelSymmetricEigen.h"
#include "qelVanishingCurvature.h"

using namespace qelScoreIdentificationParts;

namespace {

// The variables that the second point leaves where they are: those that
// a bound holds, and the variables of a rise across a reach, which leave
// the inversion held at their values (an alpha at 0 beside the coefficient
// of the nest that it leaves unseen): the invariances are those of the
// model with them held. In increasing order.
std::vector<unsigned long> stillVariables(const qelActiveSet& active) {
  std::vector<unsigned long> still = active.held;
  for (const qelProbeAlongVariable::Rise& rise : active.risenAcrossReach) {
    still.push_back(rise.variable);
    if (rise.hasPartner()) still.push_back(rise.partner);
  }
  std::sort(still.begin(), still.end());
  return still;
}

// The step to the second point over the movable variables (each in units
// of its own column of scores, `lengths`), from the null directions on
// the free directions zt (`inZ`, in the scores' units), into `step` in the
// variables' units.
bool stepOffThePoint(const qelMyMatrix& zt,
                     const std::vector<qelVariables>& inZ,
                     const std::vector<qelReal>& lengths, qelReal farness,
                     qelVariables* step, qelError*& err) {
  const unsigned long m = zt.nRows;
  const unsigned long g = lengths.size();
  // Along the null directions with weights that differ from one to the
  // next: a sum of equal weights over a basis that a symmetry shapes (the
  // splits of four merged classes) can leave two of the classes equal, and
  // the second point on the set where their split is null.
  qelVariables z(m, 0.0);
  qelReal weights = 0.0;
  for (unsigned long l = 0; l < inZ.size(); ++l) {
    const qelReal w = 1.0 + 0.618 * static_cast<qelReal>(l);
    weights += w * w;
  }
  for (unsigned long l = 0; l < inZ.size(); ++l) {
    const qelReal w =
        (1.0 + 0.618 * static_cast<qelReal>(l)) / std::sqrt(weights);
    for (unsigned long b = 0; b < m; ++b) {
      z[b] += farness * qelScoreIdentification::secondPointStep * w *
              inZ[l][b];
    }
  }
  // A fixed direction that spreads over every direction, freed of the null
  // ones (Gram-Schmidt twice, for the digits).
  qelVariables off(m, 0.0);
  for (unsigned long b = 0; b < m; ++b) off[b] = std::sin(1.3 * b + 0.7);
  for (int twice = 0; twice < 2; ++twice) {
    for (const qelVariables& d : inZ) {
      const qelReal dot = qelDot(off, d);
      for (unsigned long b = 0; b < m; ++b) off[b] -= dot * d[b];
    }
  }
  if (normalised(&off)) {
    for (unsigned long b = 0; b < m; ++b) {
      z[b] += farness * qelScoreIdentification::offSlice * off[b];
    }
  }
  step->assign(g, 0.0);
  multTranspVec(zt, z, *step, err);
  if (err != NULL) return false;
  for (unsigned long a = 0; a < g; ++a) (*step)[a] /= lengths[a];
  return true;
}

// The signed fraction of `step` (over the `movable` variables) that the
// box leaves, on the side where it leaves more, with the moves of the
// variables on a bound (`onBound`: 1 at the lower, -1 at the upper) turned
// into the box on that side.
qelReal boxedLength(const qelActiveSet& active,
                    const std::vector<unsigned long>& movable,
                    const std::vector<int>& onBound, qelVariables* step) {
  const unsigned long g = movable.size();
  const auto intoTheBox = [&](qelReal sign) {
    for (unsigned long a = 0; a < g; ++a) {
      if (onBound[a] != 0) {
        (*step)[a] = sign * onBound[a] * std::fabs((*step)[a]);
      }
    }
  };
  // The fraction of the step that the box leaves on each side, over the
  // variables that move as the step says.
  const auto room = [&](qelReal sign) {
    qelReal t = 1.0;
    for (unsigned long a = 0; a < g; ++a) {
      if (onBound[a] != 0) continue;
      const unsigned long i = movable[a];
      const qelReal s = sign * (*step)[a];
      if (s > 0.0 && active.upper[i] < qelMaxReal) {
        t = std::min(t, (active.upper[i] - active.point[i]) / s);
      } else if (s < 0.0 && active.lower[i] > -qelMaxReal) {
        t = std::min(t, (active.lower[i] - active.point[i]) / s);
      }
    }
    return std::max(0.0, t);
  };
  intoTheBox(1.0);
  const qelReal forward = room(1.0);
  intoTheBox(-1.0);
  const qelReal backward = room(-1.0);
  const qelReal sign = forward >= backward ? 1.0 : -1.0;
  intoTheBox(sign);
  return sign * std::max(forward, backward);
}

// The moves of the variables on a bound, turned into the box and cut
// to half its room, leave the equalities that tie them to others: the
// others take the point back onto them (qelEqualityMoves), those on a
// bound and the held ones still; where they cannot, a tied one on its
// bound stays there.
bool backOntoEqualities(const qelActiveSet& active,
                        const std::vector<unsigned long>& still,
                        const std::vector<unsigned long>& movable,
                        const std::vector<int>& onBound, trVector* second,
                        qelError*& err) {
  if (active.equalityMoves == nullptr || active.equalityMoves->empty()) {
    return true;
  }
  const unsigned long g = movable.size();
  std::vector<unsigned long> fixed = still;
  for (unsigned long a = 0; a < g; ++a) {
    if (onBound[a] != 0) fixed.push_back(movable[a]);
  }
  std::sort(fixed.begin(), fixed.end());
  trVector met = *second;
  if (!active.equalityMoves->meet(&met, fixed, active.lower, active.upper,
                                  err)) {
    if (err != NULL) return false;
    met = *second;
    for (unsigned long a = 0; a < g; ++a) {
      if (onBound[a] != 0 && active.equalityMoves->ties(movable[a])) {
        met[movable[a]] = active.point[movable[a]];
      }
    }
    if (!active.equalityMoves->meet(&met, still, active.lower, active.upper,
                                    err) &&
        err != NULL) {
      return false;
    }
  }
  *second = std::move(met);
  return true;
}

}  // namespace

// The second point: the null directions summed, secondPointStep units of
// the equilibrated scores from the point, and offSlice units along a fixed
// direction orthogonal to them over every variable that no bound holds
// (those that the inversion left out too), within the active constraints,
// on the side where the box leaves more of that step (shortened to the
// box). Off the point's slice: a direction null on a slice alone (two
// classes merged, along their probabilities, wherever their split is 0,
// even where the inversion holds their coefficients equal) is null at no
// point beside it, and an invariance's null persists everywhere. What
// persists is a subspace: the null directions at the point span one with
// the directions that tell apart what a symmetry of the model keeps alike
// there (two nests started alike, classes merged), which the decomposition
// mixes with the invariances; the combinations of them that persist are
// those of the principal angles between the null subspaces at the two
// points whose cosine is at least `persistence`, each as its coefficients
// over `nulls`.
bool qelScoreIdentification::secondPoint(
    const std::vector<unsigned long>& over, const qelActiveSet& active,
    const std::vector<qelVariables>& nulls, qelReal farness,
    trVector* second, qelError*& err) {
  second->clear();
  if (const trVector* kept = keptSecondPoint(over, active, nulls, farness)) {
    *second = *kept;
    return true;
  }
  const unsigned long f = over.size();
  const Kept* factor = factorAt(active.point, err);
  if (factor == nullptr) return err == NULL;
  // A point whose bounds read its nulls: the variables that the step may
  // move take their units from its columns, none within the bounds'
  // rounding.
  if (factor->bounded) {
    std::vector<unsigned long> room;
    for (unsigned long i = 0; i < factor->r.nCols && i < active.point.size();
         ++i) {
      if (!std::binary_search(active.held.begin(), active.held.end(), i) &&
          active.upper[i] > active.lower[i]) {
        room.push_back(i);
      }
    }
    factor = settledColumns(factor, room, err);
    if (factor == nullptr) return err == NULL;
  }
  const qelMyMatrix& r = factor->r;
  // One that a bound holds stays there, as do the variables of a rise
  // across a reach.
  const std::vector<unsigned long> still = stillVariables(active);
  // The variables that the second point moves, each in units of its own
  // column of scores.
  std::vector<unsigned long> movable;
  std::vector<qelReal> lengths;
  for (unsigned long i = 0; i < r.nCols && i < active.point.size(); ++i) {
    if (std::binary_search(still.begin(), still.end(), i) ||
        !(active.upper[i] > active.lower[i])) {
      continue;
    }
    bool rounding = false;
    qelReal length = unitOf(r, i, factor->termLengths, &rounding);
    // A column of no scores at all whose variable the Hessian couples
    // upward with another (G in B exp(G x) at B = 0) moves in its reach:
    // off the point's set it moves the scores of its partner, which a
    // second point that left it where it is would call null.
    if (!(length > 0.0) &&
        std::binary_search(active.upwardPairs.begin(),
                           active.upwardPairs.end(), i)) {
      length = 1.0 / qelVanishingCurvature::reach(active.point[i],
                                                  active.lower[i],
                                                  active.upper[i]);
    }
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    movable.push_back(i);
    lengths.push_back(length);
  }
  const unsigned long g = movable.size();
  std::vector<unsigned long> position(active.point.size(), g);
  for (unsigned long a = 0; a < g; ++a) position[movable[a]] = a;
  // The directions that the active constraints leave over them.
  const qelMyMatrix zt = qelFreeDirections(active.gradients, movable, lengths);
  const unsigned long m = zt.nRows;
  if (m == 0) return true;
  // The null directions on those directions, in the scores' units.
  std::vector<qelVariables> inZ;
  for (const qelVariables& x : nulls) {
    qelVariables y(g, 0.0);
    for (unsigned long a = 0; a < f; ++a) {
      if (position[over[a]] < g) {
        y[position[over[a]]] = x[a] * lengths[position[over[a]]];
      }
    }
    qelVariables z(m, 0.0);
    multVec(zt, y, z, err);
    if (err != NULL) return false;
    normalised(&z);
    inZ.push_back(z);
  }
  qelVariables step;
  if (!stepOffThePoint(zt, inZ, lengths, farness, &step, err)) return false;
  // A variable on a bound that no longer holds it (one that the held
  // bounds' search released), or nearer to it than a tenth of its move,
  // moves into the box, whichever side the step takes: a box whose corner
  // the point stands on (or a hair from it: an alpha that an optimiser
  // left 2e-8 below 1) would otherwise leave the step no room on either
  // side, and a second point that does not leave the point cannot tell a
  // null that holds on the point's set alone. Off that corner the
  // invariances are null as anywhere; only a move off the point matters.
  std::vector<int> onBound(g, 0);
  for (unsigned long a = 0; a < g; ++a) {
    const unsigned long i = movable[a];
    const qelReal near = nearBound * std::fabs(step[a]);
    const qelReal below = active.point[i] - active.lower[i];
    const qelReal above = active.upper[i] - active.point[i];
    if (!(below > near) && below <= above) {
      onBound[a] = 1;
    } else if (!(above > near)) {
      onBound[a] = -1;
    }
  }
  const qelReal t = boxedLength(active, movable, onBound, &step);
  if (t == 0.0) return true;
  *second = active.point;
  for (unsigned long a = 0; a < g; ++a) {
    const unsigned long i = movable[a];
    qelReal move = t * step[a];
    // One on its bound moves into the box by half the room at most: a
    // variable whose scores are nearly nothing (an alpha a hair above 0)
    // takes a step in its own units far beyond its box.
    if (onBound[a] != 0) {
      const qelReal far = onBound[a] > 0 ? active.upper[i] - active.point[i]
                                         : active.point[i] - active.lower[i];
      if (std::fabs(move) > 0.5 * far) move = 0.5 * far * onBound[a];
    }
    (*second)[i] += move;
  }
  if (!backOntoEqualities(active, still, movable, onBound, second, err)) {
    return false;
  }
  secondPoints.push_back({active.point, over, nulls, farness, *second});
  if (secondPoints.size() > keptSecondPoints) {
    secondPoints.erase(secondPoints.begin());
  }
  return true;
}

// A step that the variance step took from a point whose second point was
// read, shorter than a hundredth of every standard error with the others
// held, leaves the same nulls where they were invariances there (each of
// them, and no other, null at the second point): the second point read
// from there tells what one from the new point would, and its factor is
// kept.
const trVector* qelScoreIdentification::keptSecondPoint(
    const std::vector<unsigned long>& over, const qelActiveSet& active,
    const std::vector<qelVariables>& nulls, qelReal farness) const {
  const trVector& x = active.point;
  const qelMyMatrix* h = active.hessian;
  if (h == nullptr || h->nRows != x.size()) return nullptr;
  for (const SecondPoint& s : secondPoints) {
    if (!s.invariances || s.from == x || s.from.size() != x.size() ||
        s.over != over ||
        s.farness != farness || s.nulls.size() != nulls.size() ||
        keptAt(s.second) == nullptr) {
      continue;
    }
    bool near = true;
    for (unsigned long i = 0; i < x.size() && near; ++i) {
      const qelReal moved = std::fabs(x[i] - s.from[i]);
      const qelReal curvature = std::fabs(h->rowPtr[i][i]);
      near = moved == 0.0 ||
             (curvature > 0.0 && moved * std::sqrt(curvature) < nearPoint);
    }
    // The same null directions, to the decomposition's rounding.
    for (unsigned long l = 0; l < nulls.size() && near; ++l) {
      const qelReal c = qelDot(s.nulls[l], nulls[l]);
      const qelReal a = std::sqrt(qelDot(s.nulls[l], s.nulls[l]) *
                                  qelDot(nulls[l], nulls[l]));
      near = a > 0.0 && std::fabs(c) >= sameNulls * a;
    }
    if (!near) continue;
    DEBUG_MESSAGE("The second point of the null directions is the one read "
                  "from a point within a hundredth of a standard error");
    return &s.second;
  }
  return nullptr;
}

// The combinations of `tested` that persist at the second point, and, for
// each, the nearest direction of the null subspace there.
bool qelScoreIdentification::persisting(const std::vector<unsigned long>& over,
                                        const qelActiveSet& active,
                                        const std::vector<qelVariables>& nulls,
                                        const std::vector<qelVariables>& tested,
                                        qelReal farness,
                                        std::vector<qelVariables>* persist,
                                        std::vector<qelVariables>* there,
                                        qelReal* turned, qelError*& err) {
  persist->clear();
  there->clear();
  *turned = 0.0;
  const unsigned long f = over.size();
  trVector second;
  if (!secondPoint(over, active, nulls, farness, &second, err)) return false;
  if (second.empty()) return true;
  Decomposed at;
  if (!decompose(second, over, active.gradients, &at, err)) {
      return err == NULL;
  }
  std::vector<unsigned long> nullThere;
  for (unsigned long l = 0; l < at.singular.size(); ++l) {
    if (at.singular[l] / at.largest <= at.boundOf(l)) {
      nullThere.push_back(l);
    }
  }
  if (nullThere.empty()) return true;
  // The null directions of the point in the units of the scores there, on
  // the free directions there, made orthonormal (Gram-Schmidt twice):
  // column j of basis is sum_d made[j][d] a_d, a_d the image of tested[d].
  const unsigned long k = tested.size();
  const unsigned long mThere = at.zt.nRows;
  std::vector<qelVariables> basis;
  std::vector<qelVariables> made;
  for (unsigned long d = 0; d < k; ++d) {
    qelVariables y(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) y[a] = tested[d][a] * at.lengths[a];
    qelVariables image(mThere, 0.0);
    multVec(at.zt, y, image, err);
    if (err != NULL) return false;
    qelVariables coefficients(k, 0.0);
    coefficients[d] = 1.0;
    const qelReal size = std::sqrt(qelDot(image, image));
    if (!(size > 0.0) || !std::isfinite(size)) continue;
    for (int twice = 0; twice < 2; ++twice) {
      for (unsigned long j = 0; j < basis.size(); ++j) {
        const qelReal dot = qelDot(basis[j], image);
        for (unsigned long b = 0; b < mThere; ++b) image[b] -= dot * basis[j][b];
        for (unsigned long e = 0; e < k; ++e) coefficients[e] -= dot * made[j][e];
      }
    }
    const qelReal left = std::sqrt(qelDot(image, image));
    // A direction whose image the ones before it already span.
    if (!(left > 1e-8 * size)) continue;
    for (qelReal& v : image) v /= left;
    for (qelReal& v : coefficients) v /= left;
    basis.push_back(image);
    made.push_back(coefficients);
  }
  // C C', C = B' N (B that basis, N the null directions there): its
  // eigenvalues are the squared cosines of the principal angles, its
  // eigenvectors the combinations of B that make them.
  const unsigned long rank = basis.size();
  if (rank == 0) return true;
  std::vector<qelReal> c(rank * nullThere.size(), 0.0);
  for (unsigned long j = 0; j < rank; ++j) {
    for (unsigned long l = 0; l < nullThere.size(); ++l) {
      c[j * nullThere.size() + l] = qelDot(basis[j], at.v.getColumn(nullThere[l]));
    }
  }
  std::vector<qelReal> cct(rank * rank, 0.0);
  for (unsigned long i = 0; i < rank; ++i) {
    for (unsigned long j = 0; j < rank; ++j) {
      for (unsigned long l = 0; l < nullThere.size(); ++l) {
        cct[i * rank + j] += c[i * nullThere.size() + l] * c[j * nullThere.size() + l];
      }
    }
  }
  std::vector<qelReal> squaredCosines;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(cct, rank, &squaredCosines, &vectors);
  for (unsigned long e = 0; e < rank; ++e) {
    if (!(squaredCosines[e] >= persistence * persistence)) continue;
    *turned =
        std::max(*turned, std::sqrt(std::max(0.0, 1.0 - squaredCosines[e])));
    qelVariables combination(k, 0.0);
    qelVariables image(mThere, 0.0);
    for (unsigned long j = 0; j < rank; ++j) {
      const qelReal u = vectors[j * rank + e];
      for (unsigned long d = 0; d < k; ++d) combination[d] += u * made[j][d];
      for (unsigned long b = 0; b < mThere; ++b) image[b] += u * basis[j][b];
    }
    persist->push_back(combination);
    // Its nearest direction among the nulls there, over the variables in
    // their units: near a symmetry's set the nulls at the point mix the
    // invariances with the symmetry's directions, which the second point
    // tells apart.
    qelVariables nearest(mThere, 0.0);
    for (unsigned long l : nullThere) {
      const qelVariables column = at.v.getColumn(l);
      const qelReal dot = qelDot(column, image);
      for (unsigned long b = 0; b < mThere; ++b) nearest[b] += dot * column[b];
    }
    qelVariables y(f, 0.0);
    multTranspVec(at.zt, nearest, y, err);
    if (err != NULL) return false;
    for (unsigned long a = 0; a < f; ++a) y[a] /= at.lengths[a];
    there->push_back(y);
  }
  DEBUG_MESSAGE("The null directions at the point and at a point "
                << farness * secondPointStep << " units along them: "
                << k << " and " << nullThere.size() << ", of which "
                << persist->size() << " in common");
  // A second point at which every null and no other persisted read them
  // as invariances: it may stand for a point a hundredth of a standard
  // error away (keptSecondPoint). Near a symmetry's set, where some do
  // not, the nulls turn too fast for that.
  if (persist->size() == k && nullThere.size() == k) {
    for (SecondPoint& s : secondPoints) {
      if (s.from == active.point && s.second == second) s.invariances = true;
    }
  }
  return true;
}

