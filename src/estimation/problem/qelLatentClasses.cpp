// The latent classes of a model over its estimation vector, as the
// variance-covariance step reads them.

#include "qelLatentClasses.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelSymmetricEigen.h"

// Fills in what the caller left open on a copy of the classes, then stores it. A class without own
// coefficients gets its mass point as the one it owns, and own is left sorted, since matchedOwn
// and ownByDistribution pair coefficients by their place in it.
void qelLatentClasses::addDistribution(const std::vector<Class>& classes) {
  std::vector<Class> d = classes;
  for (unsigned long t = 0; t < d.size(); ++t) {
    Class& c = d[t];
    if (c.own.empty() && c.massPoint != qelBadId) c.own.push_back(c.massPoint);
    std::sort(c.own.begin(), c.own.end());
    // Read before the push_back below, so this is the index the distribution is about to take: 0
    // for the first one added.
    if (c.distribution == qelBadId) c.distribution = distributions.size();
    if (c.term == qelBadId) c.term = t;
  }
  distributions.push_back(d);
}

bool qelLatentClasses::itemTerms(const trVector& x, const Class* c,
                                 std::vector<qelReal>* terms,
                                 std::vector<qelReal>* weights,
                                 qelError*& err, unsigned long limit,
                                 qelReal* value) const {
  if (!itemTermsPass) return false;
  // A null class is passed on as qelBadId for both the distribution and the term.
  return itemTermsPass(x, c != nullptr ? c->distribution : qelBadId,
                       c != nullptr ? c->term : qelBadId, limit, terms,
                       weights, value, err);
}

namespace {

bool withoutMassPoint(const std::vector<qelLatentClasses::Class>& d) {
  return std::any_of(d.begin(), d.end(), [](const qelLatentClasses::Class& c) {
    return c.massPoint == qelBadId;
  });
}

// Whether two passes' terms of the items differ beyond their rounding.
bool changed(const std::vector<qelReal>& a, const std::vector<qelReal>& b) {
  // Passes of different lengths cannot be compared item by item and count as a change.
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const qelReal rounding =
        64.0 * qelEPSILON * (std::fabs(a[i]) + std::fabs(b[i]) + 1e-300);
    // The negated test makes a NaN count as a change, and so do two equal infinities, whose
    // difference is NaN.
    if (!(std::fabs(a[i] - b[i]) <= rounding)) return true;
  }
  return false;
}

}  // namespace

// True until readOwnCoefficients has run once, provided the items can be read and at least one
// distribution has a class without a mass point.
bool qelLatentClasses::ownUnread() const {
  return !ownRead && readsItems() &&
         std::any_of(distributions.begin(), distributions.end(),
                     withoutMassPoint);
}

bool qelLatentClasses::readOwnCoefficients(
    const trVector& x, const trVector& lower, const trVector& upper,
    const std::vector<unsigned long>& candidates, qelError*& err) {
  if (!ownUnread()) return true;
  // Set before the passes, so the reading is attempted once: a later call returns true at once,
  // even after a failure here.
  ownRead = true;
  for (std::vector<Class>& d : distributions) {
    // A distribution whose classes all have a mass point keeps the own coefficients it was given.
    if (!withoutMassPoint(d)) continue;
    // The first items tell most coefficients apart; those that move no
    // class there are read again over the whole sample.
    std::vector<unsigned long> unseen;
    if (!readOwnOver(d, x, lower, upper, candidates, firstItems, &unseen,
                     err)) {
      return false;
    }
    // A coefficient that moved one class or several in the first pass is settled there and is not
    // read again.
    if (!unseen.empty() &&
        !readOwnOver(d, x, lower, upper, unseen, 0, nullptr, err)) {
      return false;
    }
    for (Class& c : d) {
      // The passes append to whatever own already held, so order and uniqueness are restored for
      // the pairing by place.
      std::sort(c.own.begin(), c.own.end());
      c.own.erase(std::unique(c.own.begin(), c.own.end()), c.own.end());
    }
  }
  return true;
}

// Finds which class a coefficient belongs to by moving it: the terms of each class are read at x,
// then again with one candidate shifted, and a candidate that changes the terms of exactly one
// class is added to that class. This costs one pass per class at x and one more per class for each
// candidate tried. A pass that fails ends the reading with false.
bool qelLatentClasses::readOwnOver(std::vector<Class>& d, const trVector& x,
                                   const trVector& lower,
                                   const trVector& upper,
                                   const std::vector<unsigned long>& candidates,
                                   unsigned long limit,
                                   std::vector<unsigned long>* unseen,
                                   qelError*& err) const {
  std::vector<qelReal> weights;
  std::vector<std::vector<qelReal> > at(d.size());
  for (unsigned long t = 0; t < d.size(); ++t) {
    if (!itemTerms(x, &d[t], &at[t], &weights, err, limit)) return false;
  }
  std::vector<qelReal> moved;
  for (unsigned long k : candidates) {
    // Class probabilities are not tried as own coefficients, whichever distribution they belong
    // to.
    if (k >= x.size() || isProbability(k)) continue;
    // A small step toward the inside of the box.
    const qelReal size = 1e-4 * std::max(std::fabs(x[k]), 1e-2);
    // A variable without an entry in a bound vector is given a room of one step on that side.
    const qelReal room = k < upper.size() ? upper[k] - x[k] : size;
    const qelReal back = k < lower.size() ? x[k] - lower[k] : size;
    // With no room on either side, as when both bounds equal x, the coefficient cannot be moved.
    // It is given to no class and is not put in unseen.
    if (!(room > 0.0) && !(back > 0.0)) continue;
    // The wider side is chosen and at most half of its room used, so y[k] stays between the
    // bounds. At x = 1 with bounds 0 and 1, room is 0 and back is 1, and the step is -1e-4.
    const qelReal step = room >= back ? std::min(size, 0.5 * room)
                                      : -std::min(size, 0.5 * back);
    trVector y = x;
    y[k] += step;
    unsigned long moves = 0;
    unsigned long which = qelBadId;
    for (unsigned long t = 0; t < d.size(); ++t) {
      if (!itemTerms(y, &d[t], &moved, &weights, err, limit)) return false;
      if (changed(at[t], moved)) {
        ++moves;
        which = t;
      }
    }
    // A coefficient that moves two or more classes is shared between them and becomes the own of
    // none.
    if (moves == 1) d[which].own.push_back(k);
    if (moves == 0 && unseen != nullptr) unseen->push_back(k);
  }
  return true;
}

// Several classes may carry the same probability, so their own coefficients are merged, sorted and
// freed of duplicates.
std::vector<unsigned long> qelLatentClasses::ownOf(unsigned long i) const {
  std::vector<unsigned long> own;
  // A class without a probability holds qelBadId, which would otherwise match here.
  if (i == qelBadId) return own;
  for (const std::vector<Class>& d : distributions) {
    for (const Class& c : d) {
      if (c.probability == i) own.insert(own.end(), c.own.begin(), c.own.end());
    }
  }
  std::sort(own.begin(), own.end());
  own.erase(std::unique(own.begin(), own.end()), own.end());
  return own;
}

// Pairs the own coefficients by rank: {3, 5} and {8, 9} give (3, 8) and (5, 9). Lists of different
// lengths give no pair, which apartAt takes as infinitely far apart.
std::vector<std::pair<unsigned long, unsigned long> >
qelLatentClasses::matchedOwn(const Class& a, const Class& b) {
  std::vector<std::pair<unsigned long, unsigned long> > matched;
  if (a.own.size() != b.own.size()) return matched;
  for (std::size_t k = 0; k < a.own.size(); ++k) {
    matched.push_back(std::make_pair(a.own[k], b.own[k]));
  }
  return matched;
}

// The distance between two classes is the largest gap among their matched coefficients, so it is
// small only when all of them are close.
qelReal qelLatentClasses::apartAt(const Class& a, const Class& b,
                                  const trVector& x) {
  // If either class has no own coefficients there is nothing to match, and the mass points are
  // compared instead.
  if (a.own.empty() || b.own.empty()) {
    return std::fabs(massPointAt(a, x) - massPointAt(b, x));
  }
  const auto matched = matchedOwn(a, b);
  if (matched.empty()) return std::numeric_limits<qelReal>::infinity();
  qelReal apart = 0.0;
  for (const auto& m : matched) {
    if (m.first >= x.size() || m.second >= x.size()) {
      return std::numeric_limits<qelReal>::infinity();
    }
    apart = std::max(apart, std::fabs(x[m.first] - x[m.second]));
  }
  return apart;
}

// Collects, for each distribution, the coefficients of equal rank over the classes whose
// probability is listed. Classes owning {3, 5} and {8, 9} give the sets {3, 8} and {5, 9}. The
// probabilities must come sorted, as they are searched by bisection.
std::vector<std::vector<unsigned long> >
qelLatentClasses::ownByDistribution(
    const std::vector<unsigned long>& probabilities) const {
  std::vector<std::vector<unsigned long> > all;
  for (const std::vector<Class>& d : distributions) {
    std::vector<const Class*> in;
    for (const Class& c : d) {
      if (!c.own.empty() &&
          std::binary_search(probabilities.begin(), probabilities.end(),
                             c.probability)) {
        in.push_back(&c);
      }
    }
    if (in.empty()) continue;
    const std::size_t size = in.front()->own.size();
    // Ranks correspond only between lists of equal length, so a distribution with unequal ones
    // gives no set.
    if (std::any_of(in.begin(), in.end(), [size](const Class* c) {
          return c->own.size() != size;
        })) {
      continue;
    }
    for (std::size_t k = 0; k < size; ++k) {
      std::vector<unsigned long> together;
      for (const Class* c : in) together.push_back(c->own[k]);
      std::sort(together.begin(), together.end());
      together.erase(std::unique(together.begin(), together.end()),
                     together.end());
      all.push_back(together);
    }
  }
  return all;
}

bool qelLatentClasses::isProbability(unsigned long i) const {
  if (i == qelBadId) return false;
  for (const std::vector<Class>& d : distributions) {
    for (const Class& c : d) {
      if (c.probability == i) return true;
    }
  }
  return false;
}

// Gathers the other probabilities of each distribution in which i appears, sorted and without
// duplicates. The result is empty when i is in none.
std::vector<unsigned long> qelLatentClasses::probabilitiesBeside(
    unsigned long i) const {
  std::vector<unsigned long> beside;
  if (i == qelBadId) return beside;
  for (const std::vector<Class>& d : distributions) {
    const bool in = std::any_of(d.begin(), d.end(), [i](const Class& c) {
      return c.probability == i;
    });
    if (!in) continue;
    for (const Class& c : d) {
      if (c.probability != qelBadId && c.probability != i) {
        beside.push_back(c.probability);
      }
    }
  }
  std::sort(beside.begin(), beside.end());
  beside.erase(std::unique(beside.begin(), beside.end()), beside.end());
  return beside;
}

// Lists each two classes of one distribution that have distinct probabilities, once: three such
// classes give three pairs. Classes of different distributions are never paired.
std::vector<qelLatentClasses::Pair> qelLatentClasses::pairsOf() const {
  std::vector<Pair> pairs;
  for (const std::vector<Class>& d : distributions) {
    for (size_t a = 0; a < d.size(); ++a) {
      for (size_t b = a + 1; b < d.size(); ++b) {
        if (d[a].probability == qelBadId || d[b].probability == qelBadId ||
            d[a].probability == d[b].probability) {
          continue;
        }
        pairs.push_back(Pair{d[a], d[b]});
      }
    }
  }
  return pairs;
}

// Joins probabilities linked by a chain of pairs. The pairs (4, 7), (9, 2) and (7, 9) first make
// two groups, which the last pair joins into {2, 4, 7, 9}.
std::vector<std::vector<unsigned long> > qelLatentClasses::groupsOf(
    const std::vector<Pair>& pairs) {
  // A partition of the probabilities in the order they first come, each
  // one's group its earliest member.
  std::vector<unsigned long> members;
  std::vector<size_t> groupOf;
  const auto positionOf = [&](unsigned long i) {
    const size_t at = static_cast<size_t>(
        std::find(members.begin(), members.end(), i) - members.begin());
    if (at == members.size()) {
      members.push_back(i);
      groupOf.push_back(at);
    }
    return at;
  };
  const auto root = [&](size_t k) {
    while (groupOf[k] != k) k = groupOf[k];
    return k;
  };
  for (const Pair& p : pairs) {
    const size_t a = root(positionOf(p.first.probability));
    const size_t b = root(positionOf(p.second.probability));
    // The later root is hung under the earlier one, so groupOf[k] never exceeds k. This makes
    // root() end, and lets the loop below open a group before it meets the other members.
    if (a != b) groupOf[std::max(a, b)] = std::min(a, b);
  }
  std::vector<std::vector<unsigned long> > groups;
  std::vector<size_t> groupAt(members.size(), 0);
  for (size_t k = 0; k < members.size(); ++k) {
    const size_t r = root(k);
    if (r == k) {
      groupAt[k] = groups.size();
      groups.push_back(std::vector<unsigned long>());
    }
    groups[groupAt[r]].push_back(members[k]);
  }
  for (std::vector<unsigned long>& g : groups) std::sort(g.begin(), g.end());
  return groups;
}

// Falls back on the fixed value when the mass point is not a variable of x.
qelReal qelLatentClasses::massPointAt(const Class& c, const trVector& x) {
  return (c.massPoint != qelBadId && c.massPoint < x.size()) ? x[c.massPoint]
                                                             : c.fixedMassPoint;
}

// Returns the directions in which probability can be shifted between the paired classes without
// changing the constraint rows. Component i of a direction belongs to the probability (*over)[i],
// which is sorted and free of duplicates.
std::vector<std::vector<qelReal> > qelLatentClasses::freeDivisionDirections(
    const std::vector<Pair>& pairs, const std::vector<trVector>& rows,
    std::vector<unsigned long>* over) {
  std::vector<unsigned long>& at = *over;
  at.clear();
  for (const Pair& q : pairs) {
    at.push_back(q.first.probability);
    at.push_back(q.second.probability);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  const std::size_t m = pairs.size();
  const std::size_t p = at.size();
  if (m == 0) return {};
  const auto position = [&at](unsigned long i) {
    return static_cast<std::size_t>(
        std::lower_bound(at.begin(), at.end(), i) - at.begin());
  };
  // An orthonormal basis of the divisions' span, from the eigenvectors
  // of D D' (the divisions are unit vectors' differences: an eigenvalue
  // of rounding is no direction).
  const qelReal eps = std::numeric_limits<qelReal>::epsilon();
  std::vector<qelReal> spanned(p * p, 0.0);
  for (const Pair& q : pairs) {
    const std::size_t a = position(q.first.probability);
    const std::size_t b = position(q.second.probability);
    // One pair alone gives the matrix (1, -1; -1, 1), with eigenvalues 2 and 0. The direction kept
    // is (1, -1) / sqrt(2), up to sign, and the one that would change the sum is dropped.
    spanned[a * p + a] += 1.0;
    spanned[b * p + b] += 1.0;
    spanned[a * p + b] -= 1.0;
    spanned[b * p + a] -= 1.0;
  }
  std::vector<qelReal> values;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(spanned, p, &values, &vectors);
  std::vector<std::vector<qelReal> > basis;
  for (std::size_t k = 0; k < p; ++k) {
    if (!(values[k] > 1e3 * eps * static_cast<qelReal>(m))) continue;
    std::vector<qelReal> v(p);
    // Eigenvector k is column k of the matrix, stored row by row.
    for (std::size_t i = 0; i < p; ++i) v[i] = vectors[i * p + k];
    basis.push_back(v);
  }
  const std::size_t r = basis.size();
  // Without rows nothing restricts the divisions, and the whole span is free.
  if (r == 0 || rows.empty()) return basis;
  // Each row of unit length over every variable (the units in which a
  // constraint is written do not matter) along each basis direction:
  // c = R Q, whose null space, read from the eigenvalues of c'c, holds
  // the divisions that keep the constraints.
  std::vector<qelReal> gram(r * r, 0.0);
  for (const trVector& row : rows) {
    qelReal length = 0.0;
    for (qelReal v : row) length += v * v;
    length = std::sqrt(length);
    // A row of zeros, or one whose length is not finite, puts no restriction on the divisions.
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    std::vector<qelReal> c(r, 0.0);
    for (std::size_t k = 0; k < r; ++k) {
      for (std::size_t i = 0; i < p; ++i) {
        if (at[i] < row.size()) c[k] += row[at[i]] * basis[k][i];
      }
      c[k] /= length;
    }
    for (std::size_t j = 0; j < r; ++j) {
      for (std::size_t k = 0; k < r; ++k) gram[j * r + k] += c[j] * c[k];
    }
  }
  qelSymmetricEigen(gram, r, &values, &vectors);
  // A division whose change of the rows lies within the rounding of a
  // unit row's projection (sqrt(eps) of it, the rank that the Hessian's
  // projection reads) keeps them.
  std::vector<std::vector<qelReal> > free;
  for (std::size_t k = 0; k < r; ++k) {
    // For one pair (a, b), a row on a + b projects to 0 and leaves the division free, while a row
    // on a alone gives c = 0.71 in size and an eigenvalue of 0.5, so no direction is left.
    if (!(values[k] <= eps * static_cast<qelReal>(rows.size()))) continue;
    std::vector<qelReal> d(p, 0.0);
    for (std::size_t i = 0; i < p; ++i) {
      // Turns the coordinates in the basis back into one component per probability.
      for (std::size_t j = 0; j < r; ++j) d[i] += basis[j][i] * vectors[j * r + k];
    }
    free.push_back(d);
  }
  return free;
}

// Flags the pairs between which probability can still move. With pairs among a, b and c and one
// row on c alone, the free direction is (1, -1, 0) / sqrt(2): the pair (a, b) is flagged, and
// those with c are not.
std::vector<bool> qelLatentClasses::freeDivisions(
    const std::vector<Pair>& pairs, const std::vector<trVector>& rows) {
  std::vector<unsigned long> at;
  const std::vector<std::vector<qelReal> > free =
      freeDivisionDirections(pairs, rows, &at);
  // A probability that a free division moves beyond the rounding of the
  // projection (sqrt(eps)) is divided freely.
  const qelReal moves = std::sqrt(std::numeric_limits<qelReal>::epsilon());
  std::vector<qelReal> reach(at.size(), 0.0);
  for (const std::vector<qelReal>& d : free) {
    for (std::size_t i = 0; i < d.size(); ++i) {
      // The largest movement over the free directions counts, as one of them is enough to move a
      // probability.
      reach[i] = std::max(reach[i], std::fabs(d[i]));
    }
  }
  const auto position = [&at](unsigned long i) {
    return static_cast<std::size_t>(
        std::lower_bound(at.begin(), at.end(), i) - at.begin());
  };
  std::vector<bool> flags(pairs.size(), false);
  for (std::size_t j = 0; j < pairs.size(); ++j) {
    flags[j] = reach[position(pairs[j].first.probability)] > moves &&
               reach[position(pairs[j].second.probability)] > moves;
  }
  return flags;
}
