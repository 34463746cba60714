#ifndef trTointSteihaug_h
#define trTointSteihaug_h

#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trMatrixVector.h"
#include "trPrecond.h"
#include "trVector.h"

/**
 * Truncated preconditioned conjugate gradients (Steihaug and Toint) on the
 * quadratic model g's + s'Hs / 2 inside the trust region ||s||_M <= radius,
 * M being the preconditioner's matrix; no bounds on the variables. The
 * unconstrained trust-region optimiser builds one per iteration.
 *
 * The gradient, the matrix and the preconditioner are borrowed and must
 * outlive the object; it owns only its step and its texts.
 */
class trTointSteihaug {
 public:
  /// How a run ended; the texts of getStatusName have eight characters.
  enum trTermStatus {
    trUNKNOWN = 0,
    trNEGCURV = 1,
    trOUTTRREG = 2,
    trMAXITER = 3,
    trCONVERG = 4
  };

  /// Stores the arguments; a null gradient sets err (n is then 0), a null
  /// matrix or preconditioner is reported by run.
  trTointSteihaug(const trVector* gradient, trMatrixVector* matrix,
                  qelReal radius, const trPrecond* precond, qelError*& err);

  /// Computes the step from zero; trUNKNOWN exactly when err is set.
  trTermStatus run(qelError*& err);
  /// The preconditioner norm of the step (0 before run).
  qelReal getNormStep() const;
  qelString getStatusName(trTermStatus s) const;

  /// trNEGCURV or trOUTTRREG after a run that ended so, else trUNKNOWN.
  trTermStatus getTermStatus(qelError*& err) const;
  trVector getSolution(qelError*& err) const;
  /// The model change g's + s'Hs / 2 of the step; 0.0 on failure.
  qelReal getValue(qelError*& err) const;

 private:
  // The step length sigma > 0 at which ||s + sigma d||_M = radius, from
  // the recurrences of s'Ms, s'Md and d'Md.
  qelReal boundaryStep(qelReal sMd, qelReal dMd) const;
  // Moves the step to the trust-region boundary along d and records the
  // ending.
  trTermStatus stopAtBoundary(const trVector& d, qelReal sMd, qelReal dMd,
                              trTermStatus ending, qelError*& err);

  const trVector* gradient;
  qelReal normGradient;
  qelReal stepNormSquared;
  trMatrixVector* matrix;
  const trPrecond* precond;
  qelReal radius;
  std::vector<qelString> statusNames;
  qelReal fractionGradientRequired;
  qelReal expTheta;
  int maxIter;
  trTermStatus status;
  trVector solution;
};

#endif
