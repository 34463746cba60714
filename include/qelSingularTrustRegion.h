#ifndef qelSingularTrustRegion_h
#define qelSingularTrustRegion_h

#include <vector>

#include "trSimpleBoundsCore.h"

/**
 * The simple-bounds optimiser for singular problems ("KESSG"): the
 * iteration of trSimpleBoundsCore, with a model matrix that corrects
 * itself for singularity after every new matrix and adapts its penalty to
 * every conjugate-gradient step, and with diagnostics: the value and
 * gradient at the start (debug level), the full and the reduced model
 * matrix on standard output before every conjugate-gradient step, and the
 * solution and its gradient at convergence (detailed level).
 *
 * Its optimality test takes BTRTypf with its sign: with the log-likelihood
 * at the start stored there (not positive), the divisor is |f| alone.
 */
class qelSingularTrustRegion : public trSimpleBoundsCore {
 public:
  qelSingularTrustRegion(qelNonLinearProblem* problem, const trVector& x0,
                         qelReal radius, qelError*& err);
  virtual ~qelSingularTrustRegion();

  /// "Trust region algorithm with simple bounds for singular problems
  /// (Orvane)".
  virtual qelString getName();

 protected:
  virtual void onStart();
  virtual void onNewModelMatrix(qelError*& err);
  virtual trMatrixVector* reduceModel(
      const std::vector<trBounds::qelActivityStatus>& activity,
      qelError*& err);
  virtual void onSubspaceStep(const trVector& fullStep, qelError*& err);
  virtual void onConvergence();
};

#endif
