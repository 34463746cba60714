// Correction of a (near) singular packed matrix on its numerical null
// space, and the update of the penalty from each trial step. Used by the
// singular-problem variant of the simple-bounds trust-region algorithm,
// through the Hessian and the secant matrices.

#include <sstream>

#include "qelDisplay.h"
#include "qelEigenVectors.h"
#include "qelErrMiscError.h"
#include "qelHybridMatrix.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"

// Adds singularPenalty times Q Q' to the matrix, the columns of Q being the vectors that
// qelEigenVectors returns for it, and adapts that penalty to the trial step. correctForSingularity
// leaves Q in singularBasis, where updatePenalty reads it, so the penalty set after a step serves
// the next correction. The result is true only when the whole sum was added; an error from
// addElement leaves the entries already changed as they are.
qelBoolean qelHybridMatrix::correctForSingularity(qelError*& err) {
  DEBUG_MESSAGE("####### singularity param: " << singularPenalty);
  qelSingularVectors nullSpace;
  unsigned long rows = 0;
  {
    qelEigenVectors eigen(this, err);
    if (err != nullptr) {
      WARNING(err->describe());
      return qelFALSE;
    }
    nullSpace = eigen.getEigenVector();
    rows = eigen.getRows();
  }
  singularEigenVectors = nullSpace;
  if (singularEigenVectors.empty()) {
    // No null space any more: the former basis no longer describes it.
    singularBasis.reset();
    return qelFALSE;
  }
  const unsigned long m = singularEigenVectors.size();
  DEBUG_MESSAGE("--> size of sing. subspace: " << m);
  std::unique_ptr<qelMyMatrix> basis(new qelMyMatrix(rows, m));
  unsigned long c = 0;
  for (const auto& entry : singularEigenVectors) {
    for (unsigned long r = 0; r < rows; ++r) {
      basis->rowPtr[r][c] = entry.second[r];
    }
    ++c;
  }
  singularBasis = std::move(basis);
  // The basis is stored before this exit because updatePenalty needs it even when nothing is
  // added.
  if (singularPenalty == 0.0) {
    return qelFALSE;
  }
  qelReal** q = singularBasis->rowPtr;
  const unsigned int n = dimension;
  for (unsigned int i = 0; i < n; ++i) {
    // Starting j at i gives each pair its sum once. With penalty 10 and one column (0.6, 0.8), the
    // sums are 3.6 at (0,0), 4.8 at (0,1) and 6.4 at (1,1).
    for (unsigned int j = i; j < n; ++j) {
      qelReal sum = 0.0;
      for (unsigned long l = 0; l < m; ++l) {
        sum += singularPenalty * q[i][l] * q[j][l];
      }
      addElement(i, j, sum, err);
      if (err != nullptr) {
        WARNING(err->describe());
        return qelFALSE;
      }
    }
  }
  return qelTRUE;
}

// Without a basis, or after an error, the penalty keeps its value.
void qelHybridMatrix::updatePenalty(const qelVariables& step, qelError*& err) {
  if (!singularBasis) {
    return;
  }
  const qelMyMatrix& q = *singularBasis;
  if (step.size() != q.nRows) {
    std::ostringstream str;
    str << "Incompatible size " << step.size() << " and " << q.nRows;
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  qelVariables res(q.nCols, 0.0);
  multTranspVec(q, step, res, err);
  if (err != nullptr) {
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("Q=" << q);
  DEBUG_MESSAGE("s=" << step);
  DEBUG_MESSAGE("res=" << res);
  qelReal q2 = 0.0;
  for (qelReal r : res) q2 += r * r;
  DEBUG_MESSAGE("--> ||Qs||^2 = " << q2);
  qelReal threshold = qelParameters::the()->getBTRSingularityThreshold();
  // With one column (0.6, 0.8) and step (1, 1), q2 is 1.4 squared, 1.96: a threshold up to that
  // turns a penalty of 10 into 100, a higher one resets it to 1.
  if (q2 >= threshold) {
    singularPenalty = 10.0f * singularPenalty;
  } else {
    singularPenalty = 1.0;
  }
  DEBUG_MESSAGE("--> singularPenalty set to " << singularPenalty);
}
