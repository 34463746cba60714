// Singular value decomposition by Householder bidiagonalisation and
// implicit-shift QR sweeps, in place in the caller's matrix.

#include "qelSvd.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelParameters.h"

namespace {

// sqrt(qelMaxReal), correctly rounded: the value that stands for an
// infinite or undefined entry of the inverse and of back-substitution.
const qelReal clipValue = 1.3407807929942596e154;

// |a| with the sign of b (b >= 0 counts as positive).
qelReal withSign(qelReal a, qelReal b) {
  return (b >= 0.0) ? std::fabs(a) : -std::fabs(a);
}

// x is negligible against the norm bound when adding it changes nothing.
bool negligible(qelReal x, qelReal anorm) {
  // A value counts as zero once rounding absorbs it: in double precision 1e-17 is negligible
  // against a norm bound of 1, and 1e-15 is not. A NaN on either side makes the test false, so a
  // loop that waits for it needs a second way to stop.
  return std::fabs(x) + anorm == anorm;
}

// to(j, i) = from(i, j); `to` has the transposed shape.
void transpose(const qelMyMatrix& from, qelMyMatrix& to) {
  for (unsigned long i = 0; i < from.nRows; ++i) {
    const qelReal* row = from.rowPtr[i];
    for (unsigned long j = 0; j < from.nCols; ++j) to.rowPtr[j][i] = row[j];
  }
}

// Only the entries above the diagonal are visited, so each pair is swapped once; going over the
// whole matrix would swap everything back. The matrix must be square.
void transposeSquare(qelMyMatrix& m) {
  for (unsigned long i = 0; i < m.nRows; ++i) {
    for (unsigned long j = i + 1; j < m.nCols; ++j) {
      std::swap(m.rowPtr[i][j], m.rowPtr[j][i]);
    }
  }
}

}  // namespace

// The larger magnitude is factored out, so only a ratio of at most 1 is squared and large
// arguments do not overflow on the way. For (3, 4), r = 0.75 and the result is 4 * sqrt(1.5625) =
// 5.
qelReal qelPythag(qelReal a, qelReal b) {
  qelReal p = std::fabs(a);
  qelReal q = std::fabs(b);
  if (p > q) {
    qelReal r = q / p;
    return p * std::sqrt(1.0 + r * r);
  }
  // Here p <= q, so a zero q means that both are zero, and p / q would be 0 / 0.
  if (q == 0.0) {
    return 0.0;
  }
  qelReal r = p / q;
  return q * std::sqrt(1.0 + r * r);
}

// The matrix is held by pointer, not copied, and computeSvd overwrites it with U: it has to
// outlive this object and keep the shape read here. A null matrix leaves the sizes at 0, and
// computeSvd then reports it.
qelSvd::qelSvd(qelMyMatrix* A)
    : success(qelFALSE),
      U(A),
      nRows(0),
      nCols(0),
      smallestValue(qelMaxReal),
      smallestKnown(qelFALSE),
      maxIterations(qelParameters::the()->getsvdMaxIter()) {
  if (A == nullptr) {
    return;
  }
  nRows = A->nRows;
  nCols = A->nCols;
  V.reset(new qelMyMatrix(nCols, nCols));
  singularValues.reset(new qelVariables(nCols, 0.0));
  // Room for the inverse exists only for a square matrix, which is why computeInverse and
  // getInverse test the shape before they touch it.
  if (nRows == nCols) {
    inverse.reset(new qelMyMatrix(nCols, nCols));
  }
}

qelSvd::~qelSvd() {}

// Decomposes whatever the matrix holds at the time of the call, so a second call works on the U
// left by the first. Failure to converge does not set err: it shows in the getters returning null,
// and the input is overwritten by then all the same.
void qelSvd::computeSvd(qelError*& err) {
  if (U == nullptr) {
    err = new qelErrNullPointer("qelMyMatrix");
    WARNING(err->describe());
    return;
  }
  success = qelFALSE;
  smallestKnown = qelFALSE;
  superDiagonal.reset(new qelVariables(nCols, 0.0));
  qelReal anorm = 0.0;
  bidiagonalise(anorm);
  // V has to be accumulated before U: the right-hand reflection vectors lie in the rows of the
  // matrix to the right of the diagonal, and accumulateLeft zeroes those entries.
  accumulateRight();
  accumulateLeft();
  qelMyMatrix ut(nCols, nRows);
  transpose(*U, ut);
  transposeSquare(*V);
  const bool converged = diagonalise(anorm, ut);
  transpose(ut, *U);
  transposeSquare(*V);
  if (!converged) {
    WARNING("No convergence in " << maxIterations << " SVD iterations");
    return;
  }
  success = qelTRUE;
}

// Householder reflections from the left and the right reduce A to upper
// bidiagonal form: w on the diagonal, e above it (e[0] = 0).
void qelSvd::bidiagonalise(qelReal& anorm) {
  qelReal** a = U->rowPtr;
  qelVariables& w = *singularValues;
  qelVariables& e = *superDiagonal;
  const unsigned long m = nRows;
  const unsigned long n = nCols;
  qelVariables work(n, 0.0);
  qelReal g = 0.0;
  qelReal scale = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    unsigned long l = i + 1;
    // The row reflection of the previous step left its superdiagonal entry in scale and g, still
    // scaled; both are 0 on the first pass, which makes e[0] zero.
    e[i] = scale * g;
    g = 0.0;
    qelReal s = 0.0;
    scale = 0.0;
    if (i < m) {
      // Dividing by the sum of magnitudes keeps the squares in s within range. A sum of 0 means
      // there is nothing to eliminate: no reflection is made and w[i] becomes 0.
      for (unsigned long k = i; k < m; ++k) scale += std::fabs(a[k][i]);
      if (scale != 0.0) {
        for (unsigned long k = i; k < m; ++k) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        qelReal f = a[i][i];
        // g takes the sign opposite to f, so f - g adds magnitudes and cannot cancel. For a column
        // (3, 4), scale is 7, f = 3/7, s = 25/49 and g = -5/7, which gives w[i] = -5; diagonalise
        // settles the sign at the end.
        g = -withSign(std::sqrt(s), f);
        qelReal h = f * g - s;
        a[i][i] = f - g;
        // The reflection of columns l..n-1, row by row: work[j] gathers
        // the column products in increasing k.
        for (unsigned long j = l; j < n; ++j) work[j] = 0.0;
        for (unsigned long k = i; k < m; ++k) {
          const qelReal aki = a[k][i];
          const qelReal* row = a[k];
          for (unsigned long j = l; j < n; ++j) work[j] += aki * row[j];
        }
        for (unsigned long j = l; j < n; ++j) work[j] /= h;
        for (unsigned long k = i; k < m; ++k) {
          const qelReal aki = a[k][i];
          qelReal* row = a[k];
          for (unsigned long j = l; j < n; ++j) row[j] += work[j] * aki;
        }
        // The reflection vector stays in the column for accumulateLeft, scaled back up: (3, 4) is
        // left as (8, 4).
        for (unsigned long k = i; k < m; ++k) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i < m && l < n) {
      for (unsigned long k = l; k < n; ++k) scale += std::fabs(a[i][k]);
      if (scale != 0.0) {
        for (unsigned long k = l; k < n; ++k) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        qelReal f = a[i][l];
        g = -withSign(std::sqrt(s), f);
        qelReal h = f * g - s;
        a[i][l] = f - g;
        // The entries of e from l on serve as scratch here. Each is overwritten with its real
        // value when i reaches it, so nothing may read them before then.
        for (unsigned long k = l; k < n; ++k) e[k] = a[i][k] / h;
        for (unsigned long j = l; j < m; ++j) {
          qelReal t = 0.0;
          for (unsigned long k = l; k < n; ++k) t += a[j][k] * a[i][k];
          for (unsigned long k = l; k < n; ++k) a[j][k] += t * e[k];
        }
        for (unsigned long k = l; k < n; ++k) a[i][k] *= scale;
      }
    }
    // The largest |w[i]| + |e[i]| is the yardstick against which diagonalise decides that an entry
    // is negligible.
    anorm = qelMax(anorm, std::fabs(w[i]) + std::fabs(e[i]));
  }
}

// Accumulates the right-hand transformations into V.
void qelSvd::accumulateRight() {
  qelReal** a = U->rowPtr;
  qelReal** v = V->rowPtr;
  const qelVariables& e = *superDiagonal;
  const unsigned long n = nCols;
  qelVariables work(n, 0.0);
  qelReal g = 0.0;
  unsigned long l = n;
  // Running backwards keeps the work small: before step i, V differs from the identity only in
  // rows and columns l..n-1, and g holds e[l], the entry made by the reflection of row i.
  for (unsigned long i = n; i-- > 0;) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Two divisions in turn, rather than one by the product a[i][l] * g, which could
        // underflow. A row part (3, 4) was left as (8, 4) with g = -5, so the column becomes
        // (-0.2, -0.1).
        for (unsigned long j = l; j < n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
        // Columns l..n-1 of V, row by row: work[j] = sum over k of
        // a(i, k) v(k, j), in increasing k.
        for (unsigned long j = l; j < n; ++j) work[j] = 0.0;
        for (unsigned long k = l; k < n; ++k) {
          const qelReal aik = a[i][k];
          const qelReal* row = v[k];
          for (unsigned long j = l; j < n; ++j) work[j] += aik * row[j];
        }
        for (unsigned long k = l; k < n; ++k) {
          const qelReal vki = v[k][i];
          qelReal* row = v[k];
          for (unsigned long j = l; j < n; ++j) row[j] += work[j] * vki;
        }
      }
      // Column i held the divided reflection vector only for the update above; now row and column
      // i go back to those of the identity, ready for the next reflection.
      for (unsigned long j = l; j < n; ++j) {
        v[i][j] = 0.0;
        v[j][i] = 0.0;
      }
    }
    v[i][i] = 1.0;
    g = e[i];
    l = i;
  }
}

// Accumulates the left-hand transformations: the matrix becomes U.
void qelSvd::accumulateLeft() {
  qelReal** a = U->rowPtr;
  const qelVariables& w = *singularValues;
  const unsigned long m = nRows;
  const unsigned long n = nCols;
  qelVariables work(n, 0.0);
  // There are only min(m, n) left-hand reflections. In a matrix with more columns than rows, the
  // columns from m on end up zero.
  for (unsigned long i = qelMin(m, n); i-- > 0;) {
    unsigned long l = i + 1;
    qelReal g = w[i];
    for (unsigned long j = l; j < n; ++j) a[i][j] = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      // Columns l..n-1, row by row, as in the bidiagonalisation.
      for (unsigned long j = l; j < n; ++j) work[j] = 0.0;
      // The sum can start at row l because row i was zeroed from column l on just above.
      for (unsigned long k = l; k < m; ++k) {
        const qelReal aki = a[k][i];
        const qelReal* row = a[k];
        for (unsigned long j = l; j < n; ++j) work[j] += aki * row[j];
      }
      for (unsigned long j = l; j < n; ++j) work[j] = (work[j] / a[i][i]) * g;
      for (unsigned long k = i; k < m; ++k) {
        const qelReal aki = a[k][i];
        qelReal* row = a[k];
        for (unsigned long j = l; j < n; ++j) row[j] += work[j] * aki;
      }
      // With the 1 added below, this turns the stored vector into column i of U: (8, 4) with w[i]
      // = -5 becomes (-1.6, -0.8), then (-0.6, -0.8), which is (3, 4) / -5.
      for (unsigned long j = i; j < m; ++j) a[j][i] *= g;
    } else {
      for (unsigned long j = i; j < m; ++j) a[j][i] = 0.0;
    }
    a[i][i] += 1.0;
  }
}

// QR sweeps with shifts until the bidiagonal is diagonal; false when a
// singular value does not split off within the iteration limit. Each
// rotation combines two columns of U and two of V: the sweeps work on the
// transposes (`ut`, and V transposed in place by the caller), whose
// columns are rows in memory.
bool qelSvd::diagonalise(qelReal anorm, qelMyMatrix& ut) {
  qelReal** a = ut.rowPtr;
  qelReal** v = V->rowPtr;
  qelVariables& w = *singularValues;
  qelVariables& e = *superDiagonal;
  const unsigned long m = nRows;
  const unsigned long n = nCols;
  // Singular values are settled from the last to the first, and the iteration limit applies to
  // each of them separately.
  for (unsigned long k = n; k-- > 0;) {
    for (long its = 0; its < maxIterations; ++its) {
      bool cancel = true;
      unsigned long l = k;
      for (;; --l) {
        // e[0] is always 0; the test on l also stops a NaN norm bound.
        if (l == 0 || negligible(e[l], anorm)) {
          cancel = false;
          break;
        }
        // A negligible w[l - 1] beside an e[l] that is not: the block cannot be split yet, so
        // cancel stays true and e[l] is rotated away first. The test on l above has already ruled
        // out l = 0, so the index is valid.
        if (negligible(w[l - 1], anorm)) {
          break;
        }
      }
      if (cancel) {
        unsigned long nm = l - 1;
        qelReal c = 0.0;
        qelReal s = 1.0;
        // The first pass has c = 0 and s = 1, which moves e[l] into f and zeroes it. Each rotation
        // then folds f into w[i] and pushes a smaller remainder along the row; only columns nm and
        // i of U are involved, V is not.
        for (unsigned long i = l; i <= k; ++i) {
          qelReal f = s * e[i];
          e[i] = c * e[i];
          if (negligible(f, anorm)) {
            break;
          }
          qelReal g = w[i];
          qelReal h = qelPythag(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          qelReal* un = a[nm];
          qelReal* ui = a[i];
          for (unsigned long r = 0; r < m; ++r) {
            qelReal y = un[r];
            qelReal z = ui[r];
            un[r] = y * c + z * s;
            ui[r] = z * c - y * s;
          }
        }
      }
      // Read only now, since the cancellation may have changed w[k].
      qelReal z = w[k];
      if (l == k) {
        // Singular values are made non-negative; negating the matching column of V, a row here,
        // keeps the product U W V^T unchanged.
        if (z < 0.0) {
          w[k] = -z;
          for (unsigned long r = 0; r < n; ++r) v[k][r] = -v[k][r];
        }
        break;
      }
      // The last permitted iteration only tests for convergence, so a limit of 30 allows 29 sweeps
      // for one value.
      if (its == maxIterations - 1) {
        return false;
      }
      qelReal x = w[l];
      unsigned long nm = k - 1;
      qelReal y = w[nm];
      qelReal g = e[nm];
      qelReal h = e[k];
      // The shift comes from the trailing 2 by 2 block. The search above passed e[k], w[k - 1] and
      // w[l] as not negligible, and these lines divide by them.
      qelReal f = ((y - z) * (y + z) + (g - h) * (g + h)) / ((2.0 * h) * y);
      g = qelPythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + withSign(g, f))) - h)) / x;
      qelReal c = 1.0;
      qelReal s = 1.0;
      // Each step makes two rotations: the first, on V, removes the unwanted entry left by the
      // step before but creates one below the diagonal; the second, on U, removes that and pushes
      // the next one to the right.
      for (unsigned long j = l; j <= nm; ++j) {
        unsigned long i = j + 1;
        g = e[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = qelPythag(f, h);
        e[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        qelReal* vj = v[j];
        qelReal* vi = v[i];
        for (unsigned long r = 0; r < n; ++r) {
          qelReal p = vj[r];
          qelReal q = vi[r];
          vj[r] = p * c + q * s;
          vi[r] = q * c - p * s;
        }
        z = qelPythag(f, h);
        w[j] = z;
        // When z is 0 the pair (f, h) is zero and any rotation will do, so c and s keep the values
        // of the first rotation.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        qelReal* uj = a[j];
        qelReal* ui = a[i];
        for (unsigned long r = 0; r < m; ++r) {
          qelReal p = uj[r];
          qelReal q = ui[r];
          uj[r] = p * c + q * s;
          ui[r] = q * c - p * s;
        }
      }
      // The first step of the chase wrote a meaningless value into e[l], the entry above the
      // block; it has to be 0 again for the block to stay split off.
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
  }
  return true;
}

qelMyMatrix* qelSvd::getU() const { return success ? U : nullptr; }

qelMyMatrix* qelSvd::getV() const { return success ? V.get() : nullptr; }

qelVariables* qelSvd::getSingularValues() const {
  return success ? singularValues.get() : nullptr;
}

// Computes x = V diag(1/w) U^T b. An empty result means either no successful decomposition, with
// err untouched, or too short a right-hand side, with err set; values of b beyond nRows are
// ignored.
qelVariables qelSvd::backSubstitution(const qelVariables& b, qelError*& err) {
  if (!success) {
    return qelVariables();
  }
  if (b.size() < nRows) {
    std::ostringstream str;
    str << "Right-hand side of " << b.size() << " values for a matrix of "
        << nRows << " rows";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return qelVariables();
  }
  qelReal** u = U->rowPtr;
  qelReal** v = V->rowPtr;
  const qelVariables& w = *singularValues;
  qelVariables t(nCols, 0.0);
  for (unsigned long j = 0; j < nCols; ++j) {
    qelReal sum = 0.0;
    for (unsigned long i = 0; i < nRows; ++i) sum += u[i][j] * b[i];
    if (std::fabs(w[j]) >= qelMinReal) {
      t[j] = sum / w[j];
    } else {
      // A vanishing singular value is not dropped, as a pseudo-inverse would do: its component
      // becomes huge, so a singular system shows in the solution.
      t[j] = qelSgn(sum) * clipValue;
    }
  }
  qelVariables x(nCols, 0.0);
  for (unsigned long j = 0; j < nCols; ++j) {
    qelReal sum = 0.0;
    for (unsigned long k = 0; k < nCols; ++k) sum += v[j][k] * t[k];
    x[j] = sum;
  }
  return x;
}

// Forms V diag(1/w) U^T. A singular matrix is not reported: its non-finite entries are replaced
// using clipValue. The result stays owned by this object and is overwritten by the next call.
qelMyMatrix* qelSvd::computeInverse() {
  if (!success || nRows != nCols) {
    return nullptr;
  }
  qelReal** u = U->rowPtr;
  qelReal** v = V->rowPtr;
  qelReal** inv = inverse->rowPtr;
  const qelVariables& w = *singularValues;
  const unsigned long n = nCols;
  // Row i of V diag(1/w), formed once per row: the sums then take one
  // product per term. A zero w_k gives the same infinite or undefined
  // terms as dividing each product.
  qelVariables scaledRow(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long k = 0; k < n; ++k) scaledRow[k] = v[i][k] / w[k];
    for (unsigned long j = 0; j < n; ++j) {
      const qelReal* uj = u[j];
      qelReal sum = 0.0;
      for (unsigned long k = 0; k < n; ++k) sum += uj[k] * scaledRow[k];
      if (!std::isfinite(sum)) {
        sum = qelSgn(sum) * clipValue;
      }
      inv[i][j] = sum;
    }
  }
  return inverse.get();
}

// Computes nothing: the entries are those written by computeInverse, which has to be called first.
qelMyMatrix* qelSvd::getInverse() const {
  return (success && nRows == nCols) ? inverse.get() : nullptr;
}

// For A v = w u with w near 0, v is a direction that A almost annihilates, so the columns of V
// whose value is within the threshold are returned, keyed by that value.
qelSingularVectors qelSvd::getEigenVectorsOfZeroEigenValues() {
  qelSingularVectors result;
  if (!success || nRows != nCols) {
    return result;
  }
  qelReal** v = V->rowPtr;
  const qelVariables& w = *singularValues;
  for (unsigned long j = 0; j < nCols; ++j) {
    qelReal threshold = qelParameters::the()->getgevSingularValueThreshold();
    if (std::fabs(w[j]) <= threshold) {
      qelVariables column(nCols);
      for (unsigned long r = 0; r < nCols; ++r) column[r] = v[r][j];
      result.insert(std::make_pair(w[j], column));
    }
  }
  return result;
}

// The result is cached until computeSvd clears smallestKnown. qelMaxReal is returned when there is
// no successful decomposition, and also when the matrix has no columns.
qelReal qelSvd::getSmallestSingularValue() {
  if (!success) {
    return qelMaxReal;
  }
  if (!smallestKnown) {
    qelReal smallest = qelMaxReal;
    const qelVariables& w = *singularValues;
    for (unsigned long k = 0; k < w.size(); ++k) {
      if (std::fabs(w[k]) < std::fabs(smallest)) {
        smallest = w[k];
      }
    }
    smallestValue = smallest;
    smallestKnown = qelTRUE;
  }
  return smallestValue;
}
