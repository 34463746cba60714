// The triangular factor of the QR decomposition of a matrix given row by
// row, by Givens rotations into a block triangle and a binary tree of
// triangles (qelScoresFactor.h).

#include "qelScoresFactor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// c, s and r = sqrt(a^2 + b^2) >= 0 of the rotation that takes (a, b) to
// (r, 0), scaled so that neither square overflows nor underflows.
inline void rotationOf(qelReal a, qelReal b, qelReal* c, qelReal* s,
                       qelReal* r) {
  const qelReal scale = std::max(std::fabs(a), std::fabs(b));
  const qelReal as = a / scale;
  const qelReal bs = b / scale;
  *r = scale * std::sqrt(as * as + bs * bs);
  *c = a / *r;
  *s = b / *r;
}

// The rotation c, s that zeroes entry j of the row against row j of the
// triangle (rj, indexed by column), applied to that entry: false, and
// nothing done, where the entry is 0 already.
inline bool zeroEntry(qelReal* rj, qelReal* row, unsigned long j, qelReal* c,
                      qelReal* s) {
  const qelReal b = row[j];
  if (b == 0.0) return false;
  qelReal h = 0.0;
  rotationOf(rj[j], b, c, s, &h);
  rj[j] = h;
  row[j] = 0.0;
  return true;
}

// (a, x) := (c a + s x, c x - s a) over m entries. The triangle's row and
// the row rotated into it never overlap: said so, the loop runs on vector
// registers, two entries at a time on the default target.
inline void rotatePair(qelReal* __restrict a, qelReal* __restrict x,
                       unsigned long m, qelReal c, qelReal s) {
  for (unsigned long l = 0; l < m; ++l) {
    const qelReal al = a[l];
    const qelReal xl = x[l];
    a[l] = c * al + s * xl;
    x[l] = c * xl - s * al;
  }
}

// The upper triangles are stored packed, row by row, each row from its
// diagonal on: k (k + 1) / 2 entries.
inline unsigned long packedSize(unsigned long k) { return k * (k + 1) / 2; }

// The widening of the bounds of the terms' lengths.
constexpr qelReal boundMargin = 1.0 + 1e-9;

// Row j of a packed triangle of k columns, indexed by column: entry c of
// the result is the triangle's (j, c), for c >= j.
inline qelReal* rowOf(std::vector<qelReal>& r, unsigned long j,
                      unsigned long k) {
  return r.data() + (j * k - j * (j + 1) / 2);
}
inline const qelReal* rowOf(const std::vector<qelReal>& r, unsigned long j,
                            unsigned long k) {
  return r.data() + (j * k - j * (j + 1) / 2);
}

// A row rotated into a triangle of K columns from its first, K known to
// the compiler: every loop unrolls, where the general rotateInto sets up a
// loop on vector registers for each of a narrow row's few entries (the
// set-up, not the arithmetic, is most of the instructions below about
// eight columns). The same operations on each entry, so the same digits.
template <unsigned long K>
void rotateNarrow(qelReal* r, qelReal* row) {
#pragma GCC unroll 8
  for (unsigned long j = 0; j < K; ++j) {
    qelReal* const rj = r + (j * K - j * (j + 1) / 2);
    qelReal c = 0.0;
    qelReal s = 0.0;
    if (!zeroEntry(rj, row, j, &c, &s)) continue;
#pragma GCC unroll 8
    for (unsigned long l = j + 1; l < K; ++l) {
      const qelReal al = rj[l];
      const qelReal xl = row[l];
      rj[l] = c * al + s * xl;
      row[l] = c * xl - s * al;
    }
  }
}

// The narrow rotations by the number of columns.
using NarrowRotation = void (*)(qelReal*, qelReal*);
constexpr NarrowRotation narrowRotations[] = {
    nullptr,          nullptr,          rotateNarrow<2>, rotateNarrow<3>,
    rotateNarrow<4>, rotateNarrow<5>, rotateNarrow<6>, rotateNarrow<7>,
    rotateNarrow<8>};

}  // namespace

qelScoresFactor::qelScoresFactor(unsigned long columns) { reset(columns); }

unsigned long qelScoresFactor::leafRows(unsigned long columns) {
  return std::max(64UL, columns / 2);
}

void qelScoresFactor::reset(unsigned long columns) {
  // The levels of as many columns keep their room, emptied: a factor
  // filled again allocates nothing that its last filling had.
  if (columns != k) levels.clear();
  for (Triangle& t : levels) {
    if (t.rows != 0) std::fill(t.r.begin(), t.r.end(), 0.0);
    t.rows = 0;
  }
  k = columns;
  count = 0;
  finite = true;
  block.r.assign(packedSize(k), 0.0);
  block.rows = 0;
  work.assign(k, 0.0);
  mergeRow.assign(k, 0.0);
  termSquares.assign(k, 0.0);
  bounds.clear();
  rowWeights = 0.0;
  unknown = false;
}

void qelScoresFactor::reserveRows(unsigned long rows) {
  // Every leafRows(k) rows carry the block into the levels as a binary
  // counter counts: as many levels as the bits of the carries.
  unsigned long needed = 0;
  for (unsigned long carries = rows / leafRows(k); carries > 0; carries /= 2) {
    ++needed;
  }
  if (levels.size() < needed) levels.resize(needed);
  for (Triangle& t : levels) {
    if (t.r.size() != packedSize(k)) t.r.assign(packedSize(k), 0.0);
  }
}

// Row j of the triangle and the row exchange their entries from column j
// on by the rotation that zeroes the row's entry j: the triangle's row
// keeps a non-negative diagonal.
void qelScoresFactor::rotateInto(unsigned long k, Triangle& t, qelReal* row,
                                 unsigned long from) {
  for (unsigned long j = from; j < k; ++j) {
    qelReal* const rj = rowOf(t.r, j, k);
    qelReal c = 0.0;
    qelReal s = 0.0;
    if (!zeroEntry(rj, row, j, &c, &s)) continue;
    rotatePair(rj + j + 1, row + j + 1, k - j - 1, c, s);
  }
}

void qelScoresFactor::mergeInto(unsigned long k, Triangle& a,
                                const Triangle& b, qelReal* row) {
  for (unsigned long i = 0; i < k; ++i) {
    const qelReal* bi = rowOf(b.r, i, k);
    bool empty = true;
    for (unsigned long j = i; j < k; ++j) {
      row[j] = bi[j];
      empty = empty && bi[j] == 0.0;
    }
    if (!empty) rotateInto(k, a, row, i);
  }
  a.rows += b.rows;
}

// The levels below the first empty one merge into the block, which takes
// that level; the buffers are swapped, not allocated, but for a new level.
void qelScoresFactor::carryBlock() {
  unsigned long l = 0;
  for (; l < levels.size() && levels[l].rows != 0; ++l) {
    mergeInto(k, block, levels[l], mergeRow.data());
    std::fill(levels[l].r.begin(), levels[l].r.end(), 0.0);
    levels[l].rows = 0;
  }
  if (l == levels.size()) levels.emplace_back();
  std::swap(levels[l], block);
  if (block.r.size() != packedSize(k)) block.r.assign(packedSize(k), 0.0);
  block.rows = 0;
}

bool qelScoresFactor::addRow(const qelReal* row, qelReal factor,
                             const qelReal* sizes) {
  bool rowFinite = true;
  for (unsigned long j = 0; j < k; ++j) {
    work[j] = factor * row[j];
    rowFinite = rowFinite && std::isfinite(work[j]);
  }
  ++count;
  rowWeights += 1.0 / (factor * factor);
  if (!rowFinite) {
    finite = false;
    return false;
  }
  // Where the terms are larger than the entry, what their squares exceed
  // the entry's by: the column's own length (R's) gives the rest.
  if (sizes != nullptr) {
    for (unsigned long j = 0; j < k; ++j) {
      const qelReal size = std::fabs(factor * sizes[j]);
      const qelReal entry = std::fabs(work[j]);
      if (size > entry) termSquares[j] += (size - entry) * (size + entry);
    }
  }
  if (k < std::size(narrowRotations) && narrowRotations[k] != nullptr) {
    narrowRotations[k](block.r.data(), work.data());
  } else {
    rotateInto(k, block, work.data(), 0);
  }
  ++block.rows;
  if (block.rows == leafRows(k)) carryBlock();
  return true;
}

void qelScoresFactor::merge(const qelScoresFactor& other) {
  if (other.k != k) return;
  finite = finite && other.finite;
  count += other.count;
  rowWeights += other.rowWeights;
  unknown = unknown || other.unknown;
  if (other.bounds.size() == bounds.size()) {
    for (unsigned long j = 0; j < bounds.size(); ++j) {
      bounds[j] = std::max(bounds[j], other.bounds[j]);
    }
  } else {
    bounds.clear();
    unknown = true;
  }
  for (unsigned long j = 0; j < k; ++j) termSquares[j] += other.termSquares[j];
  // The other's triangles, each as a block of this one's tree: their rows
  // join at the level of their size, carried in the spare triangle, which
  // an empty level takes in exchange for its own (empty) room.
  const auto join = [this](const Triangle& t) {
    if (t.rows == 0) return;
    spare.r.assign(t.r.begin(), t.r.end());
    spare.rows = t.rows;
    for (unsigned long l = 0;; ++l) {
      if (l == levels.size()) levels.emplace_back();
      if (levels[l].rows == 0) {
        std::swap(levels[l], spare);
        return;
      }
      if (levels[l].rows > spare.rows) {
        mergeInto(k, levels[l], spare, mergeRow.data());
        return;
      }
      mergeInto(k, spare, levels[l], mergeRow.data());
      std::fill(levels[l].r.begin(), levels[l].r.end(), 0.0);
      levels[l].rows = 0;
    }
  };
  join(other.block);
  for (const Triangle& t : other.levels) join(t);
}

void qelScoresFactor::scaleColumns(const std::vector<qelReal>& scale) {
  const auto scaled = [this, &scale](Triangle& t) {
    for (unsigned long i = 0; i < k; ++i) {
      qelReal* const ri = rowOf(t.r, i, k);
      for (unsigned long j = i; j < k && j < scale.size(); ++j) {
        ri[j] *= scale[j];
      }
    }
  };
  scaled(block);
  for (Triangle& t : levels) {
    if (t.rows != 0) scaled(t);
  }
  for (unsigned long j = 0; j < k && j < scale.size(); ++j) {
    termSquares[j] *= scale[j] * scale[j];
    if (j < bounds.size()) bounds[j] *= scale[j];
  }
}

void qelScoresFactor::boundTerms(const std::vector<qelReal>& perRootWeight) {
  bounds.assign(k, 0.0);
  for (unsigned long j = 0; j < k && j < perRootWeight.size(); ++j) {
    bounds[j] = perRootWeight[j];
  }
}

std::vector<qelReal> qelScoresFactor::termLengths() const {
  return termLengths(triangle());
}

std::vector<qelReal> qelScoresFactor::termLengths(const qelMyMatrix& r) const {
  if (r.nRows != k || r.nCols != k) return termLengths();
  std::vector<qelReal> lengths(k, 0.0);
  for (unsigned long j = 0; j < k; ++j) {
    qelReal column = 0.0;
    for (unsigned long i = 0; i <= j; ++i) column += r.rowPtr[i][j] * r.rowPtr[i][j];
    lengths[j] = std::sqrt(column + termSquares[j]);
    // A bound of sqrt(sum_rows (b_j sqrt(w))^2), widened by far more than
    // the rounding of the entries and of the sums it bounds.
    if (j < bounds.size()) {
      lengths[j] = std::max(lengths[j], boundMargin * bounds[j] *
                                            std::sqrt(rowWeights));
    }
  }
  return lengths;
}

qelMyMatrix qelScoresFactor::triangle() const {
  // The block and the levels folded into one triangle, smallest level
  // first, leaving this one as it is: one triangle and one row of room.
  Triangle all = block;
  std::vector<qelReal> row(k, 0.0);
  for (const Triangle& t : levels) {
    if (t.rows != 0) mergeInto(k, all, t, row.data());
  }
  qelMyMatrix r(k, k, 0.0);
  for (unsigned long i = 0; i < k; ++i) {
    const qelReal* const ri = rowOf(all.r, i, k);
    for (unsigned long j = i; j < k; ++j) r.rowPtr[i][j] = ri[j];
  }
  return r;
}
