// The singular-problem variant of the simple-bounds optimiser: its hooks
// on the shared iteration.
#include "qelSingularTrustRegion.h"

#include <iostream>
#include <sstream>

#include "qelVariables.h"

namespace {

// Adapts the shared trust-region iteration to singular problems through hooks that act on
// modelHessian. The matrix is corrected when a new one arrives, and its penalty is updated from
// the subspace step. Reduction is left to trSimpleBoundsCore, with the matrices printed around it.
const char* const rule = "****************************************";

}  // namespace

qelSingularTrustRegion::qelSingularTrustRegion(qelNonLinearProblem* problem,
                                               const trVector& x0,
                                               qelReal radius, qelError*& err)
    : trSimpleBoundsCore("qelSingularTrustRegion.cpp", problem, x0, radius,
                         err) {}

qelSingularTrustRegion::~qelSingularTrustRegion() {}

qelString qelSingularTrustRegion::getName() {
  return "Trust region algorithm with simple bounds for singular problems "
         "(Orvane)";
}

void qelSingularTrustRegion::onStart() {
  std::ostringstream f;
  f << "f(x0)=" << functionValue;
  message(qelImportance::qelDEBUG, f.str(), __LINE__);
  std::ostringstream g;
  g << "g(x0)=" << gradient;
  message(qelImportance::qelDEBUG, g.str(), __LINE__);
}

// Any error is left in err for the caller, since nothing is tested here.
void qelSingularTrustRegion::onNewModelMatrix(qelError*& err) {
  modelHessian->correctForSingularity(err);
}

trMatrixVector* qelSingularTrustRegion::reduceModel(
    const std::vector<trBounds::qelActivityStatus>& activity,
    qelError*& err) {
  std::cout << "**************** Hessian ***************" << std::endl;
  // Printing comes before the reduction, so the full matrix is in the output even when the
  // reduction fails.
  modelHessian->print(std::cout);
  std::cout << rule << std::endl;
  trMatrixVector* reduced = trSimpleBoundsCore::reduceModel(activity, err);
  // A NULL result cannot be printed. The pointer is passed on as it came, with err telling the
  // caller why.
  if (err != NULL || reduced == NULL) {
    return reduced;
  }
  std::cout << "**************** Reduced Hessian ***************" << std::endl;
  reduced->print(std::cout);
  std::cout << rule << std::endl;
  return reduced;
}

// The step is passed on unchanged, and updatePenalty reports through the same err.
void qelSingularTrustRegion::onSubspaceStep(const trVector& fullStep,
                                            qelError*& err) {
  modelHessian->updatePenalty(fullStep, err);
}

void qelSingularTrustRegion::onConvergence() { reportSolutionAndGradient(); }
