// The robust variance-covariance matrix of the variance step, V B V (the
// "sandwich"), with the products of B along the directions read that the
// data determine taken from the items' scores. Called by the variance step
// once the inverse V is formed.

#include "qelRobustMatrix.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "qelBeyondOneCorrelations.h"
#include "qelCorrelation.h"
#include "qelDisplay.h"
#include "qelFlatDirectionReader.h"
#include "qelSvd.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"
#include "trHessian.h"

using qelVarCovarErrors::reportError;

qelRobustMatrix::qelRobustMatrix(trFunction* objective)
    : objective(objective) {}

namespace {

// Column k of the products of B with the directions, as a column of a
// matrix of n rows.
qelMyMatrix columnsOf(const std::vector<trVector>& columns, unsigned long n) {
  qelMyMatrix m(n, columns.size());
  for (unsigned long k = 0; k < columns.size(); ++k) {
    for (unsigned long i = 0; i < n && i < columns[k].size(); ++i) {
      m.rowPtr[i][k] = columns[k][i];
    }
  }
  return m;
}

// Into `rounding` (n x n), the bound of the rounding of the entries of
// X' M X (X of `rows` rows, read through x(k, j), M through m(k, l)) that
// the robust figures read (qelBeyondOneCorrelations), from the sizes of
// the products that they sum, sum_k |x_ki| sum_l |m_kl| |x_lj|, which is
// what rounds where the products cancel (a pair of attributes nearly
// alike, whose entries of V B V are a billionth of their terms): (rows +
// 2) eps of them, above the (2 rows + 3) eps / 2 that two products of
// inner length `rows` and a sum of four of them can reach. Those sums are
// taken whole for the pairs of `at` whose correlation in `robust` (X' M X)
// lies near 1 or beyond (both directions, the entry of the larger index's
// column), and for each variance of `at` whose rounding could move its
// printed figure; every other variance of `at` gets a bound of that sum
// which shows it cannot, rho (sum_k |x_ki| sqrt|m_kk|)^2, rho the largest
// |m_kl| / sqrt(|m_kk| |m_ll|): a pass over M and one over each column of
// X, in place of a second product of the sandwich's size. Entries read by
// no figure are 0.
template <typename X, typename M>
void roundingAt(const std::vector<unsigned long>& at, unsigned long rows, X x,
                M m, const qelMyMatrix& robust, qelMyMatrix* rounding) {
  const unsigned long n = robust.nRows;
  *rounding = qelMyMatrix(n, n);
  const qelReal unit = (static_cast<qelReal>(rows) + 2.0) * qelEPSILON;
  // Column j of |M| |X|, where an entry of j is taken whole.
  std::vector<std::vector<qelReal> > columns(n);
  const auto whole = [&](unsigned long i, unsigned long j) {
    std::vector<qelReal>& column = columns[j];
    if (column.empty()) {
      column.assign(rows, 0.0);
      for (unsigned long k = 0; k < rows; ++k) {
        qelReal sum = 0.0;
        for (unsigned long l = 0; l < rows; ++l) {
          sum += std::fabs(m(k, l)) * std::fabs(x(l, j));
        }
        column[k] = sum;
      }
    }
    qelReal sum = 0.0;
    for (unsigned long k = 0; k < rows; ++k) {
      sum += std::fabs(x(k, i)) * column[k];
    }
    return unit * sum;
  };
  std::vector<bool> wholeVariance(n, false);
  for (unsigned long a = 0; a < at.size(); ++a) {
    for (unsigned long b = a + 1; b < at.size(); ++b) {
      const unsigned long i = std::min(at[a], at[b]);
      const unsigned long j = std::max(at[a], at[b]);
      if (!qelBeyondOneCorrelations::nearOne(robust, i, j)) continue;
      rounding->rowPtr[i][j] = rounding->rowPtr[j][i] = whole(i, j);
      wholeVariance[i] = wholeVariance[j] = true;
    }
  }
  // rho, and sqrt|m_kk|; an entry beside a diagonal of 0 leaves no bound.
  std::vector<qelReal> sizes(rows, 0.0);
  for (unsigned long k = 0; k < rows; ++k) {
    sizes[k] = std::sqrt(std::fabs(m(k, k)));
  }
  qelReal rho = 1.0;
  for (unsigned long k = 0; k < rows; ++k) {
    for (unsigned long l = 0; l < rows; ++l) {
      const qelReal e = std::fabs(m(k, l));
      if (e == 0.0) continue;
      rho = (sizes[k] > 0.0 && sizes[l] > 0.0)
                ? std::max(rho, e / (sizes[k] * sizes[l]))
                : qelMaxReal;
    }
  }
  for (unsigned long i : at) {
    if (!wholeVariance[i]) {
      qelReal sum = 0.0;
      for (unsigned long k = 0; k < rows; ++k) {
        sum += std::fabs(x(k, i)) * sizes[k];
      }
      // Beyond the rounding of the bound's own sums.
      const qelReal bound = (1.0 + 1e-6) * unit * rho * sum * sum;
      if (std::isfinite(bound) &&
          !qelBeyondOneCorrelations::roundingMovesVariance(
              bound, robust.rowPtr[i][i])) {
        rounding->rowPtr[i][i] = bound;
        continue;
      }
    }
    rounding->rowPtr[i][i] = whole(i, i);
  }
}

}  // namespace

qelRobustMatrix::Rank qelRobustMatrix::measuredRank(
    const qelMyMatrix& bhhh, const std::vector<unsigned long>& free,
    unsigned long items, qelError*& err) {
  Rank r;
  std::vector<unsigned long> scored;
  std::vector<qelReal> units;
  for (unsigned long i : free) {
    if (i >= bhhh.nRows || i >= bhhh.nCols) continue;
    const qelReal d = bhhh.rowPtr[i][i];
    if (!(d > 0.0) || !std::isfinite(d)) continue;
    scored.push_back(i);
    units.push_back(1.0 / std::sqrt(d));
  }
  const unsigned long k = scored.size();
  if (k == 0) {
    r.measured = true;
    return r;
  }
  qelMyMatrix m(k, k);
  for (unsigned long a = 0; a < k; ++a) {
    for (unsigned long b = 0; b < k; ++b) {
      m.rowPtr[a][b] = units[a] * bhhh.rowPtr[scored[a]][scored[b]] * units[b];
    }
  }
  qelSvd svd(&m);
  svd.computeSvd(err);
  if (err != NULL || !svd.isSuccessful()) return r;
  const qelVariables* values = svd.getSingularValues();
  if (values == nullptr || values->empty()) return r;
  // Each entry of the sum of `items` products, in these units, carries a
  // rounding of at most items eps; the whole matrix at most k times that.
  const qelReal rounding = static_cast<qelReal>(k) *
                           static_cast<qelReal>(std::max(1UL, items)) *
                           qelEPSILON;
  qelReal largest = 0.0;
  qelReal smallest = qelMaxReal;
  for (qelReal w : *values) {
    largest = std::max(largest, std::fabs(w));
    smallest = std::min(smallest, std::fabs(w));
    if (std::fabs(w) > 1e3 * rounding) ++r.rank;
  }
  r.smallest = largest > 0.0 ? smallest / largest : 0.0;
  r.measured = true;
  return r;
}

// V B V with the directions read, and beside them, where the summed
// matrix's rounding spoils the figures so formed, the further directions
// given (formAlong).
bool qelRobustMatrix::sandwich(const qelMyMatrix& V, const trHessian& bhhh,
                               const qelActiveSet& active,
                               const qelInverse& found,
                               const std::vector<unsigned long>& free,
                               const std::vector<unsigned long>& withheld,
                               const std::vector<trVector>& alsoAlong,
                               qelMyMatrix* robust, qelMyMatrix* rounding,
                               Imprecise* imprecise, qelError*& err) {
  const unsigned long n = V.nRows;
  const qelMyMatrix B = bhhh.getMatrixForLinAlgPackage(err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  std::vector<trVector> directions;
  for (const qelFlatReading& f : found.readings) {
    const bool inFigures = f.verdict == qelFlatReading::Verdict::Determined ||
                           f.toldBeyondPrecision();
    if (!inFigures || f.direction.size() != n) continue;
    directions.push_back(trVector(f.direction.begin(), f.direction.end()));
  }
  *imprecise = Imprecise();
  if (!formAlong(V, B, active, directions, free, robust, rounding, err)) {
    return false;
  }
  // Where the summed matrix's rounding spoils a figure that V gives, the
  // further directions along which V is many times its other figures
  // take their products from the scores too.
  std::vector<unsigned long> figureless;
  std::set_union(withheld.begin(), withheld.end(), found.undetermined.begin(),
                 found.undetermined.end(), std::back_inserter(figureless));
  if (!alsoAlong.empty() && spoilt(*robust, *rounding, free, figureless)) {
    DEBUG_MESSAGE("The robust matrix's rounding spoils its figures: "
                  << alsoAlong.size()
                  << " directions of the BHHH matrix's figures are read "
                     "from the items' scores");
    addOrthogonal(alsoAlong, n, &directions);
    if (!formAlong(V, B, active, directions, free, robust, rounding, err)) {
      return false;
    }
  }
  // The robust variance along a direction read goes as 1 / c^2 where the
  // classical one goes as 1 / c: its standard error carries twice the
  // relative error of the classical one that the readings make.
  for (unsigned long a = 0; a < free.size() && a < found.relativeErrors.size();
       ++a) {
    const qelReal relative = 2.0 * found.relativeErrors[a];
    if (relative > qelFlatDirectionReader::figurePrecision &&
        !std::binary_search(found.undetermined.begin(),
                            found.undetermined.end(), free[a]) &&
        !std::binary_search(withheld.begin(), withheld.end(), free[a])) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": its robust standard error is read to "
                                << relative << " of itself");
      imprecise->variables.push_back(free[a]);
      imprecise->error = std::max(imprecise->error, relative);
    }
  }
  return true;
}

bool qelRobustMatrix::spoilt(const qelMyMatrix& robust,
                             const qelMyMatrix& rounding,
                             const std::vector<unsigned long>& free,
                             const std::vector<unsigned long>& withheld) {
  std::vector<unsigned long> kept;
  for (unsigned long i : free) {
    if (i >= robust.nRows || i >= rounding.nRows) continue;
    if (std::binary_search(withheld.begin(), withheld.end(), i)) continue;
    const qelReal v = robust.rowPtr[i][i];
    if (!(v >= 0.0) || !std::isfinite(v) ||
        qelBeyondOneCorrelations::roundingMovesVariance(rounding.rowPtr[i][i],
                                                        v)) {
      return true;
    }
    kept.push_back(i);
  }
  for (unsigned long a = 0; a < kept.size(); ++a) {
    for (unsigned long b = a + 1; b < kept.size(); ++b) {
      const unsigned long i = kept[a];
      const unsigned long j = kept[b];
      if (!qelBeyondOneCorrelations::nearOne(robust, i, j)) continue;
      const qelReal within = qelCorrelationRoundingOf(robust, rounding, i, j);
      const qelReal r = robust.rowPtr[i][j] /
                        std::sqrt(robust.rowPtr[i][i] * robust.rowPtr[j][j]);
      if (within > qelFlatDirectionReader::figurePrecision ||
          std::fabs(r) > 1.0 + within) {
        return true;
      }
    }
  }
  return false;
}

void qelRobustMatrix::addOrthogonal(const std::vector<trVector>& further,
                                    unsigned long n,
                                    std::vector<trVector>* directions) {
  // Each further direction enters by its part off those before it (the
  // BHHH matrix's nearly flat direction can be the one read, to its
  // rounding), of length 1: D'D then stays invertible. A part within the
  // rounding of its components adds nothing.
  for (const trVector& d : further) {
    if (d.size() != n) continue;
    trVector r = d;
    qelReal length = 0.0;
    for (qelReal e : d) length += e * e;
    length = std::sqrt(length);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    // Twice, as the classical Gram-Schmidt needs to keep the parts
    // orthogonal to their rounding.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < directions->size(); ++k) {
        const trVector& q = (*directions)[k];
        qelReal qq = 0.0;
        qelReal qr = 0.0;
        for (unsigned long i = 0; i < n; ++i) {
          qq += q[i] * q[i];
          qr += q[i] * r[i];
        }
        if (!(qq > 0.0)) continue;
        for (unsigned long i = 0; i < n; ++i) r[i] -= (qr / qq) * q[i];
      }
    }
    qelReal left = 0.0;
    for (qelReal e : r) left += e * e;
    left = std::sqrt(left);
    if (!(left > 1e3 * qelEPSILON * length)) continue;
    for (qelReal& e : r) e /= left;
    directions->push_back(r);
  }
}

// V B V. Along a direction d in which the data determine a curvature c
// that B's sums cancel to their rounding (two attributes 1e-7 apart), V
// carries w w' / c with w nearly d: d'Bd and Bd of the summed matrix would
// be wrong in their first digits there. With the read directions as the
// columns of D (n x m), V = D A + R, A = (D'D)^-1 D'V the part of V along
// them and R the rest, exactly, so that
//   V B V = A' (D'BD) A + A' (BD)' R + R' (BD) A + R' B R,
// where D'BD and BD come from the items' scores along the directions and
// only R' B R, which no such direction dominates, from the summed matrix.
bool qelRobustMatrix::formAlong(const qelMyMatrix& V, const qelMyMatrix& B,
                                const qelActiveSet& active,
                                const std::vector<trVector>& directions,
                                const std::vector<unsigned long>& free,
                                qelMyMatrix* robust, qelMyMatrix* rounding,
                                qelError*& err) {
  const unsigned long n = V.nRows;
  if (directions.empty()) {
    // V' B V, which is V B V for the symmetric V and a variance for any V.
    const qelMyMatrix BV = productOf(mult, B, V, n, n, err);
    if (err != NULL) return reportError(err);
    *robust = productOf(multATranspB, V, BV, n, n, err);
    if (err != NULL) return reportError(err);
    roundingAt(
        free, n,
        [&V](unsigned long k, unsigned long j) { return V.rowPtr[k][j]; },
        [&B](unsigned long k, unsigned long l) { return B.rowPtr[k][l]; },
        *robust, rounding);
    return true;
  }
  const unsigned long m = directions.size();
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > alongBoth;
  trVector at = active.point;
  qelBoolean success = qelTRUE;
  if (!objective->getRobustBhhhAlong(&at, directions, &products, &alongBoth,
                                     &success, err) ||
      !success || products.size() != m || alongBoth.size() != m) {
    if (err != NULL) return reportError(err);
    WARNING(
        "Unsuccessful computation of the scores along the directions read. "
        " Unable to compute the robust var-covar matrix");
    return false;
  }
  const qelMyMatrix D = columnsOf(directions, n);
  const qelMyMatrix P = columnsOf(products, n);
  qelMyMatrix Q(m, m);
  for (unsigned long k = 0; k < m; ++k) {
    for (unsigned long l = 0; l < m; ++l) {
      Q.rowPtr[k][l] = 0.5 * (alongBoth[k][l] + alongBoth[l][k]);
    }
  }
  // A = (D'D)^-1 D'V, by the decomposition of D'D (m small).
  qelMyMatrix DtD = productOf(multATranspB, D, D, m, m, err);
  if (err != NULL) return reportError(err);
  qelSvd gram(&DtD);
  gram.computeSvd(err);
  if (err != NULL) return reportError(err);
  qelMyMatrix* gramInverse = gram.computeInverse();
  if (gramInverse == NULL) {
    WARNING(
        "The decomposition of the products of the directions read did "
        "not converge: the robust var-covar matrix is not available");
    return false;
  }
  const qelMyMatrix DtV = productOf(multATranspB, D, V, m, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix A = productOf(mult, *gramInverse, DtV, m, n, err);
  if (err != NULL) return reportError(err);
  // Each n x n product but R, which the rounding reads at the end, is let
  // go once the next no longer needs it: at 300 coefficients each is 0.72
  // MB.
  qelMyMatrix R = V;
  {
    const qelMyMatrix DA = productOf(mult, D, A, n, n, err);
    if (err != NULL) return reportError(err);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j < n; ++j) R.rowPtr[i][j] -= DA.rowPtr[i][j];
    }
  }
  qelMyMatrix RBR;
  {
    const qelMyMatrix BR = productOf(mult, B, R, n, n, err);
    if (err != NULL) return reportError(err);
    RBR = productOf(multATranspB, R, BR, n, n, err);
    if (err != NULL) return reportError(err);
  }
  const qelMyMatrix QA = productOf(mult, Q, A, m, n, err);
  if (err != NULL) return reportError(err);
  qelMyMatrix sum = productOf(multATranspB, A, QA, n, n, err);
  if (err != NULL) return reportError(err);
  // (BD)' R, m x n.
  const qelMyMatrix PR = productOf(multATranspB, P, R, m, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix APR = productOf(multATranspB, A, PR, n, n, err);
  if (err != NULL) return reportError(err);
  // A' Q A + A' P' R + R' P A + R' B R, summed in that order.
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      sum.rowPtr[i][j] = sum.rowPtr[i][j] + APR.rowPtr[i][j] +
                         APR.rowPtr[j][i] + RBR.rowPtr[i][j];
    }
  }
  *robust = std::move(sum);
  // V B V = X' M X with X = [A; R] and M = [Q P'; P B]: the sizes of the
  // terms of the four products, as they are summed.
  roundingAt(
      free, m + n,
      [&A, &R, m](unsigned long k, unsigned long j) {
        return k < m ? A.rowPtr[k][j] : R.rowPtr[k - m][j];
      },
      [&Q, &P, &B, m](unsigned long k, unsigned long l) {
        if (k < m) return l < m ? Q.rowPtr[k][l] : P.rowPtr[l - m][k];
        return l < m ? P.rowPtr[k - m][l] : B.rowPtr[k - m][l - m];
      },
      *robust, rounding);
  return true;
}
