// The free variables that the active constraints hold at one value with
// the held variables held (qelHeldByConstraints.h), and the held variables
// that hold them. Asked by the active set's finder of a variable without
// curvature (qelActiveSetFinder.cpp), and by the variance step once its
// inverse over the free variables is formed (qelVarianceStepInversion.cpp,
// qelFiguresWithOthersHeld.cpp).

#include "qelHeldByConstraints.h"

#include <algorithm>
#include <cmath>

#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelVariables.h"

std::vector<bool> qelHeldByConstraints::pinnedOver(
    const std::vector<unsigned long>& over,
    const std::vector<trVector>& gradients) {
  std::vector<bool> pinned(over.size(), false);
  std::vector<qelVariables> rows;
  for (const trVector& g : gradients) {
    qelVariables row(over.size(), 0.0);
    for (unsigned long b = 0; b < over.size(); ++b) {
      if (over[b] < g.size()) row[b] = g[over[b]];
      if (!std::isfinite(row[b])) return pinned;
    }
    rows.push_back(row);
  }
  if (rows.empty()) return pinned;
  // Z' spans the directions that the constraints leave free over `over`:
  // a variable that none of them moves has a column of length 0 to
  // rounding, that of the reflections, a few eps each; one that an
  // equality ties to a free variable by a factor k has a column of about
  // k, a figure however small (B_X - 1e-8 * B_TIME = 0.42 moves B_X by
  // 1e-8 of B_TIME's moves).
  const qelMyMatrix zt = qelNullSpaceBasis(rows, over.size(), qelSQRT_EPSILON);
  for (unsigned long a = 0; a < over.size(); ++a) {
    qelReal squares = 0.0;
    for (unsigned long k = 0; k < zt.nRows; ++k) {
      squares += zt.rowPtr[k][a] * zt.rowPtr[k][a];
    }
    pinned[a] = std::sqrt(squares) <= pinnedLength;
  }
  return pinned;
}

bool qelHeldByConstraints::isPinnedToHeldAlone(
    unsigned long i, const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& out, const qelActiveSet& active) {
  // The free variables with those left out at their values that no bound
  // holds: where i moves once they may, they pin it, not the held bounds.
  std::vector<unsigned long> wider = free;
  for (unsigned long j : out) {
    if (!std::binary_search(active.held.begin(), active.held.end(), j) &&
        active.upper[j] > active.lower[j]) {
      wider.push_back(j);
    }
  }
  std::sort(wider.begin(), wider.end());
  wider.erase(std::unique(wider.begin(), wider.end()), wider.end());
  if (wider.size() == free.size()) return true;
  const unsigned long at = static_cast<unsigned long>(
      std::lower_bound(wider.begin(), wider.end(), i) - wider.begin());
  return at < wider.size() && pinnedOver(wider, active.gradients)[at];
}

std::vector<std::vector<unsigned long>> qelHeldByConstraints::holdersOf(
    const std::vector<unsigned long>& of,
    const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& held,
    const std::vector<trVector>& gradients) {
  std::vector<std::vector<unsigned long>> by(of.size());
  for (unsigned long j : held) {
    std::vector<unsigned long> wider = free;
    wider.insert(std::upper_bound(wider.begin(), wider.end(), j), j);
    const std::vector<bool> still = pinnedOver(wider, gradients);
    for (unsigned long h = 0; h < of.size(); ++h) {
      const unsigned long at = static_cast<unsigned long>(
          std::lower_bound(wider.begin(), wider.end(), of[h]) -
          wider.begin());
      if (at < still.size() && !still[at]) by[h].push_back(j);
    }
  }
  return by;
}

std::vector<qelHeldByConstraints::Group> qelHeldByConstraints::find(
    const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& out, const qelActiveSet& active) {
  std::vector<Group> groups;
  if (active.gradients.empty() || free.empty()) return groups;
  const std::vector<bool> pinned = pinnedOver(free, active.gradients);
  std::vector<unsigned long> held;
  for (unsigned long a = 0; a < free.size(); ++a) {
    const unsigned long i = free[a];
    if (!pinned[a] || std::binary_search(out.begin(), out.end(), i)) continue;
    if (i < active.upper.size() && i < active.lower.size() &&
        !(active.upper[i] > active.lower[i])) {
      continue;
    }
    // Tied through a variable left out at its value that no bound holds,
    // it is not held by the held bounds alone: that one would move it.
    if (!isPinnedToHeldAlone(i, free, out, active)) {
      continue;
    }
    held.push_back(i);
  }
  if (held.empty()) return groups;
  // The held variables that move each of them once freed alone.
  const std::vector<std::vector<unsigned long>> by =
      holdersOf(held, free, active.held, active.gradients);
  for (unsigned long h = 0; h < held.size(); ++h) {
    auto same = std::find_if(groups.begin(), groups.end(),
                             [&](const Group& g) { return g.by == by[h]; });
    if (same == groups.end()) {
      groups.push_back(Group{{held[h]}, by[h]});
    } else {
      same->variables.push_back(held[h]);
    }
  }
  return groups;
}

std::vector<unsigned long> qelHeldByConstraints::variablesOf(
    const std::vector<Group>& groups) {
  std::vector<unsigned long> all;
  for (const Group& g : groups) {
    all.insert(all.end(), g.variables.begin(), g.variables.end());
  }
  std::sort(all.begin(), all.end());
  return all;
}
