// Orthonormal basis of the orthogonal complement of a set of rows, by
// Householder QR with column pivoting on the normalised rows, each basis
// vector then projected once more onto that complement from the rows
// themselves in the entries of variables that the basis moves by little
// (a tie by a small factor), so that they keep their relative precision.

#include "qelNullSpace.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// The row divided by its Euclidean length (the largest entry first, so
// that the squares cannot overflow); empty for a row of zeros.
qelVariables unitRow(const qelVariables& row, unsigned long n) {
  qelReal largest = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    largest = qelMax(largest, std::fabs(row[i]));
  }
  if (!(largest > 0.0)) return qelVariables();
  qelVariables u(n);
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    u[i] = row[i] / largest;
    squares += u[i] * u[i];
  }
  const qelReal norm = std::sqrt(squares);
  for (qelReal& x : u) x /= norm;
  return u;
}

// Length of entries from..n-1 of a vector of unit length at most.
qelReal tailNorm(const qelVariables& x, unsigned long from) {
  qelReal squares = 0.0;
  for (unsigned long i = from; i < x.size(); ++i) squares += x[i] * x[i];
  return std::sqrt(squares);
}

// x[from + i] -= 2 (v . x[from..]) / (v . v) v[i]: the reflection
// I - 2 v v' / v'v acting on entries from..n-1 of x.
void reflect(const qelVariables& v, qelReal vv, unsigned long from,
             qelReal* x) {
  qelReal s = 0.0;
  for (unsigned long i = 0; i < v.size(); ++i) s += v[i] * x[from + i];
  const qelReal f = 2.0 * s / vv;
  for (unsigned long i = 0; i < v.size(); ++i) x[from + i] -= f * v[i];
}

// The largest correction, in each entry of a basis vector, that the
// projection below takes as the reflections' rounding: a few eps per
// reflection. A larger one comes from rows that are nearly dependent,
// whose complement is determined only to eps over their smallest pivot;
// the basis is then left as the reflections gave it.
const qelReal roundingCorrection = 1e3 * qelEPSILON;

// A variable whose column of the basis is shorter than this, and longer
// than that rounding, has entries whose absolute rounding of eps is more
// than 2e-12 of them: a variable that a constraint ties to another by a
// small factor. The projection gives those entries back their precision;
// every other entry stays as the reflections gave it.
const qelReal smallColumn = 1e-4;

// Basis vector z taken onto the complement of the pivot rows a_t once
// more, in the entries `small` alone: z - A'(A A')^-1 A z, with
// A A' = R'R from the factorisation (R upper triangular, r x r,
// row-major). An entry of z that is small beside 1 carries the
// reflections' absolute rounding, a large share of it; A z is computed
// from the rows' own entries, so that the correction gives it back its
// relative precision.
void projectOnceMore(const std::vector<qelVariables>& pivotRows,
                     const std::vector<qelReal>& r,
                     const std::vector<bool>& small, qelReal* z,
                     unsigned long n) {
  const unsigned long rank = pivotRows.size();
  std::vector<qelReal> y(rank, 0.0);
  for (unsigned long t = 0; t < rank; ++t) {
    qelReal s = 0.0;
    for (unsigned long i = 0; i < n; ++i) s += pivotRows[t][i] * z[i];
    y[t] = s;
  }
  // R' u = A z, then R y = u.
  for (unsigned long t = 0; t < rank; ++t) {
    for (unsigned long s = 0; s < t; ++s) y[t] -= r[s * rank + t] * y[s];
    y[t] /= r[t * rank + t];
  }
  for (unsigned long t = rank; t-- > 0;) {
    for (unsigned long s = t + 1; s < rank; ++s) y[t] -= r[t * rank + s] * y[s];
    y[t] /= r[t * rank + t];
  }
  std::vector<qelReal> correction(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long t = 0; t < rank; ++t) {
      correction[i] += pivotRows[t][i] * y[t];
    }
    if (!(std::fabs(correction[i]) <= roundingCorrection)) return;
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (small[i]) z[i] -= correction[i];
  }
}

}  // namespace

qelMyMatrix qelNullSpaceBasis(const std::vector<qelVariables>& rows,
                              unsigned long n, qelReal tolerance) {
  // The columns of the factorisation: the rows that are not zero, each of
  // unit length.
  std::vector<qelVariables> columns;
  for (const qelVariables& row : rows) {
    qelVariables u = unitRow(row, n);
    if (!u.empty()) columns.push_back(std::move(u));
  }
  // The unit rows as they were, in the order of the pivots, and R's
  // entries above and on the diagonal (column t's first t entries once
  // reflectors 0..t-1 acted on it, and the length that its own maps onto
  // the diagonal).
  std::vector<qelVariables> original = columns;
  std::vector<std::vector<qelReal> > rColumns;
  // Reflector t maps the pivot column t onto the t-th unit vector; it acts
  // on entries t..n-1 and is stored over them.
  std::vector<qelVariables> reflectors;
  std::vector<qelReal> squaredLengths;
  for (unsigned long t = 0; t < columns.size() && t < n; ++t) {
    unsigned long pivot = t;
    qelReal longest = -1.0;
    for (unsigned long j = t; j < columns.size(); ++j) {
      const qelReal length = tailNorm(columns[j], t);
      if (length > longest) {
        longest = length;
        pivot = j;
      }
    }
    // What is left of every column lies within the tolerance of the span
    // of the pivots taken: the remaining rows are redundant.
    if (!(longest > tolerance)) break;
    std::swap(columns[t], columns[pivot]);
    std::swap(original[t], original[pivot]);
    std::vector<qelReal> rColumn(columns[t].begin(), columns[t].begin() + t);
    rColumn.push_back(columns[t][t] >= 0.0 ? -longest : longest);
    rColumns.push_back(std::move(rColumn));
    qelVariables v(columns[t].begin() + t, columns[t].end());
    v[0] -= (v[0] >= 0.0) ? -longest : longest;
    qelReal vv = 0.0;
    for (qelReal x : v) vv += x * x;
    for (unsigned long j = t + 1; j < columns.size(); ++j) {
      reflect(v, vv, t, columns[j].data());
    }
    reflectors.push_back(std::move(v));
    squaredLengths.push_back(vv);
  }
  // The basis vectors are the last n - rank columns of Q = H_0 ... H_{r-1}:
  // each unit vector e_{rank + a} passes through the reflectors from the
  // last to the first.
  const unsigned long rank = reflectors.size();
  original.resize(rank);
  std::vector<qelReal> r(rank * rank, 0.0);
  for (unsigned long t = 0; t < rank; ++t) {
    for (unsigned long s = 0; s <= t; ++s) r[s * rank + t] = rColumns[t][s];
  }
  qelMyMatrix basis(n - rank, n);
  for (unsigned long a = 0; a < basis.nRows; ++a) {
    qelReal* row = basis.rowPtr[a];
    row[rank + a] = 1.0;
    for (unsigned long t = rank; t-- > 0;) {
      reflect(reflectors[t], squaredLengths[t], t, row);
    }
  }
  // The variables whose columns are small but beyond the rounding.
  std::vector<bool> small(n, false);
  bool anySmall = false;
  for (unsigned long i = 0; i < n; ++i) {
    qelReal squares = 0.0;
    for (unsigned long a = 0; a < basis.nRows; ++a) {
      squares += basis.rowPtr[a][i] * basis.rowPtr[a][i];
    }
    const qelReal length = std::sqrt(squares);
    small[i] = length > roundingCorrection && length < smallColumn;
    anySmall = anySmall || small[i];
  }
  if (!anySmall) return basis;
  for (unsigned long a = 0; a < basis.nRows; ++a) {
    projectOnceMore(original, r, small, basis.rowPtr[a], n);
  }
  return basis;
}

qelMyMatrix qelFreeDirections(const std::vector<trVector>& gradients,
                              const std::vector<unsigned long>& over,
                              const std::vector<qelReal>& lengths) {
  const unsigned long f = over.size();
  if (gradients.empty()) {
    qelMyMatrix zt(f, f, 0.0);
    for (unsigned long a = 0; a < f; ++a) zt.rowPtr[a][a] = 1.0;
    return zt;
  }
  std::vector<qelVariables> rows;
  for (const trVector& g : gradients) {
    qelVariables row(f, 0.0);
    for (unsigned long a = 0; a < f; ++a) {
      if (over[a] < g.size()) row[a] = g[over[a]] / lengths[a];
    }
    rows.push_back(row);
  }
  return qelNullSpaceBasis(rows, f, qelSQRT_EPSILON);
}
