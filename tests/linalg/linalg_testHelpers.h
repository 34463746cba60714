#ifndef KESTRUM_LINALG_TEST_HELPERS_H
#define KESTRUM_LINALG_TEST_HELPERS_H

// Shared pieces of the linear algebra tests: building matrices from rows,
// random well-conditioned matrices, independent dense products and error
// texts.

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelError.h"
#include "qelHybridMatrix.h"
#include "qelMyMatrix.h"

namespace linalgtest {

typedef std::vector<std::vector<double> > Rows;

// The description of the error held in err ("" when none), which it frees.
inline std::string takeError(qelError*& err) {
  if (err == nullptr) return "";
  std::string text = err->describe();
  delete err;
  err = nullptr;
  return text;
}

inline qelMyMatrix dense(const Rows& rows) {
  qelMyMatrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
  for (unsigned long i = 0; i < m.nRows; ++i)
    for (unsigned long j = 0; j < m.nCols; ++j) m.rowPtr[i][j] = rows[i][j];
  return m;
}

// Packed symmetric matrix from the lower triangle of full rows.
inline qelHybridMatrix packed(const Rows& rows) {
  qelHybridMatrix m(static_cast<unsigned int>(rows.size()));
  qelError* err = nullptr;
  for (unsigned int i = 0; i < rows.size(); ++i)
    for (unsigned int j = 0; j <= i; ++j) m.setElement(i, j, rows[i][j], err);
  return m;
}

// Element (i, j) of a packed matrix as a full matrix reads it.
inline double el(const qelHybridMatrix& m, unsigned int i, unsigned int j) {
  qelError* err = nullptr;
  double v = m.getElement(i, j, err);
  takeError(err);
  return v;
}

inline Rows randomRows(std::mt19937& gen, unsigned long rows,
                       unsigned long cols) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Rows r(rows, std::vector<double>(cols));
  for (auto& row : r)
    for (auto& x : row) x = u(gen);
  return r;
}

// Plain triple-loop product, independent of the library's products.
inline Rows product(const Rows& a, const Rows& b) {
  Rows c(a.size(), std::vector<double>(b.empty() ? 0 : b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < c[i].size(); ++j)
      for (size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline Rows transpose(const Rows& a) {
  Rows t(a.empty() ? 0 : a[0].size(), std::vector<double>(a.size()));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[i].size(); ++j) t[j][i] = a[i][j];
  return t;
}

inline Rows rowsOf(const qelMyMatrix& m) {
  Rows r(m.nRows, std::vector<double>(m.nCols));
  for (unsigned long i = 0; i < m.nRows; ++i)
    for (unsigned long j = 0; j < m.nCols; ++j) r[i][j] = m.rowPtr[i][j];
  return r;
}

// Symmetric positive definite: B B' + n I.
inline Rows randomSpd(std::mt19937& gen, unsigned long n) {
  Rows b = randomRows(gen, n, n);
  Rows a = product(b, transpose(b));
  for (unsigned long i = 0; i < n; ++i) a[i][i] += n;
  return a;
}

// Largest absolute difference divided by the largest magnitude of `ref`.
inline double relativeError(const Rows& got, const Rows& ref) {
  double diff = 0.0, scale = 0.0;
  for (size_t i = 0; i < ref.size(); ++i)
    for (size_t j = 0; j < ref[i].size(); ++j) {
      diff = std::max(diff, std::fabs(got[i][j] - ref[i][j]));
      scale = std::max(scale, std::fabs(ref[i][j]));
    }
  return scale == 0.0 ? diff : diff / scale;
}

}  // namespace linalgtest

#endif
