// Variables that move as one (qelTiedColumns.h): the variance step's
// BHHH figures at merged latent classes (qelVarianceStepInversion.cpp).

#include "qelTiedColumns.h"

#include <algorithm>

// Reduces each group of variables to its free members and lets the last of them stand for the
// group. Both forms of tie add the other members' entries into that one and zero them, working in
// the full variable numbering. spread goes the other way, from a matrix over the kept variables to
// one over the free ones.
qelTiedColumns::qelTiedColumns(
    const std::vector<std::vector<unsigned long> >& groups,
    const std::vector<unsigned long>& free)
    : free(free) {
  std::vector<unsigned long> dropped;
  for (const std::vector<unsigned long>& g : groups) {
    std::vector<unsigned long> members;
    for (unsigned long i : g) {
      // Both free and each group must be ascending, as they are binary searched.
      if (std::binary_search(free.begin(), free.end(), i)) members.push_back(i);
    }
    if (members.size() < 2) continue;
    tied.push_back(members);
    dropped.insert(dropped.end(), members.begin(), members.end() - 1);
  }
  std::sort(dropped.begin(), dropped.end());
  for (unsigned long i : free) {
    if (!std::binary_search(dropped.begin(), dropped.end(), i)) {
      kept.push_back(i);
    }
  }
  // With free {1,3,4,7} and group {3,5,7}, the members are {3,7}, kept is {1,4,7} and standsAt is
  // {0,2,1,2}.
  standsAt.assign(free.size(), 0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    unsigned long stands = free[a];
    for (const std::vector<unsigned long>& g : tied) {
      if (std::binary_search(g.begin(), g.end(), free[a])) stands = g.back();
    }
    standsAt[a] = static_cast<unsigned long>(
        std::lower_bound(kept.begin(), kept.end(), stands) - kept.begin());
  }
}

qelMyMatrix qelTiedColumns::tie(const qelMyMatrix& m) const {
  qelMyMatrix out = m;
  for (const std::vector<unsigned long>& g : tied) {
    const unsigned long last = g.back();
    // The columns summed, then the rows: the corner is the sum over the
    // group's block.
    for (unsigned long r = 0; r < out.nRows; ++r) {
      qelReal sum = 0.0;
      for (unsigned long i : g) sum += out.rowPtr[r][i];
      out.rowPtr[r][last] = sum;
    }
    // Reads the columns already summed: a block {{1,2},{2,5}} gives 3 and 7, then 10 in the
    // corner.
    for (unsigned long c = 0; c < out.nCols; ++c) {
      qelReal sum = 0.0;
      for (unsigned long i : g) sum += out.rowPtr[i][c];
      out.rowPtr[last][c] = sum;
    }
    // Zeroed only after both sums have read them; the order stays, so indices remain valid.
    for (unsigned long i : g) {
      if (i == last) continue;
      for (unsigned long k = 0; k < out.nRows; ++k) out.rowPtr[k][i] = 0.0;
      for (unsigned long k = 0; k < out.nCols; ++k) out.rowPtr[i][k] = 0.0;
    }
  }
  return out;
}

std::vector<trVector> qelTiedColumns::tie(
    const std::vector<trVector>& vectors) const {
  std::vector<trVector> out = vectors;
  for (trVector& v : out) {
    for (const std::vector<unsigned long>& g : tied) {
      qelReal sum = 0.0;
      for (unsigned long i : g) {
        if (i < v.size()) sum += v[i];
      }
      for (unsigned long i : g) {
        if (i < v.size()) v[i] = 0.0;
      }
      if (g.back() < v.size()) v[g.back()] = sum;
    }
  }
  return out;
}

qelMyMatrix qelTiedColumns::spread(const qelMyMatrix& v) const {
  qelMyMatrix out(free.size(), free.size(), 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    for (unsigned long b = 0; b < free.size(); ++b) {
      // Two tied members read the same entry, so their covariance equals their variance.
      out.rowPtr[a][b] = v.rowPtr[standsAt[a]][standsAt[b]];
    }
  }
  return out;
}
