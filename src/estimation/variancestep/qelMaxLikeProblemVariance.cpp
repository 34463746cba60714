// The variance-covariance computation of the maximum-likelihood problem:
// the variance step that it makes at each call, keeps for the run driver
// (qelMaxLikeProblem::getVarianceStep) and runs, and the results record
// that it fills. The rest of the problem is in qelMaxLikeProblem.cpp; this
// part lives with the step, so that the problem's own sources include
// nothing of the step's.

#include <memory>
#include <utility>

#include "qelErrNullPointer.h"
#include "qelHeldByConstraints.h"
#include "qelEstimationResult.h"
#include "qelLatentClasses.h"
#include "qelMaxLikeProblem.h"
#include "qelMyMatrix.h"
#include "qelScaledConstraint.h"
#include "qelVarCovarErrors.h"
#include "qelVarianceStep.h"

using qelVarCovarErrors::reportError;

qelMaxLikeProblem::qelMaxLikeProblem(trFunction* f, trBounds* b)
    : objective(f),
      bounds(b),
      varianceStep(
          new qelVarianceStep(*this, f, b, trVector(), qelLatentClasses())) {}

qelMaxLikeProblem::~qelMaxLikeProblem() {}

qelBoolean qelMaxLikeProblem::computeVarCovar(trVector* x,
                                              qelMyMatrix* varCovar,
                                              qelMyMatrix* robustVarCovar,
                                              qelSingularVectors* eigenVectors,
                                              qelReal* smallestSingularValue,
                                              qelError*& err) {
  qelVarianceStep::KeptRound kept;
  if (reuseDerivatives) kept = varianceStep->releaseKeptRound();
  varianceStep.reset(new qelVarianceStep(*this, objective, bounds,
                                         variableScales, latentClasses));
  if (reuseDerivatives) varianceStep->reuseRound(std::move(kept));
  reuseDerivatives = false;
  varianceStep->setMoveListener(pointMoveListener);
  return varianceStep->run(x, varCovar, robustVarCovar, eigenVectors,
                           smallestSingularValue, err);
}

qelBoolean qelMaxLikeProblem::computeVarCovar(trVector& x,
                                              qelEstimationResult* result,
                                              qelError*& err) {
  if (result == NULL) {
    err = new qelErrNullPointer("qelEstimationResult");
    return reportError(err);
  }
  const unsigned long n = nVariables();
  // The estimates' block alone: the record reads nothing else.
  std::unique_ptr<qelMyMatrix> varCovar(new qelMyMatrix(n, n));
  std::unique_ptr<qelMyMatrix> robust;
  if (isRobustMatrixPossible()) robust.reset(new qelMyMatrix(n, n));
  const qelBoolean ok =
      computeVarCovar(&x, varCovar.get(), robust.get(), &result->eigenVectors,
                      &result->smallestSingularValue, err);
  if (err != NULL) return qelFALSE;
  const bool robustKept =
      ok && robust != nullptr && varianceStep->isRobustMatrixKept();
  result->isSmallestSingularValueAvailable = varianceStep->hasSingularValues();
  result->notIdentified = varianceStep->getNotIdentified();
  result->heldAtBounds = varianceStep->getHeldAtBounds();
  result->heldByConstraints = qelHeldByConstraints::variablesOf(
      varianceStep->getHeldByConstraints());
  result->adoptVarCovar(ok ? std::move(varCovar) : nullptr, ok);
  result->adoptRobustVarCovar(robustKept ? std::move(robust) : nullptr,
                              robustKept);
  return ok;
}
