// The least-squares solution over the singular values beyond a share of
// the largest (qelTruncatedSolve.h).

#include "qelTruncatedSolve.h"

#include <algorithm>
#include <cmath>

#include "qelError.h"
#include "qelSvd.h"

qelVariables qelTruncatedSolve::solve(const qelMyMatrix& m,
                                      const qelVariables& b,
                                      qelReal relative) {
  qelMyMatrix a = m;
  qelSvd svd(&a);
  qelError* err = NULL;
  svd.computeSvd(err);
  qelVariables x(m.nCols, 0.0);
  if (err != NULL || !svd.isSuccessful()) {
    delete err;
    return x;
  }
  const qelMyMatrix& u = *svd.getU();
  const qelMyMatrix& v = *svd.getV();
  const qelVariables& w = *svd.getSingularValues();
  qelReal largest = 0.0;
  for (qelReal e : w) largest = std::max(largest, std::fabs(e));
  for (unsigned long k = 0; k < w.size(); ++k) {
    // With relative 0.25 and largest 8, values up to 2 are dropped; an all-zero matrix keeps none,
    // so nothing is divided by 0.
    if (!(std::fabs(w[k]) > relative * largest)) continue;
    qelReal t = 0.0;
    for (unsigned long i = 0; i < m.nRows; ++i) t += u.rowPtr[i][k] * b[i];
    t /= w[k];
    for (unsigned long j = 0; j < m.nCols; ++j) x[j] += v.rowPtr[j][k] * t;
  }
  return x;
}
