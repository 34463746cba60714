#ifndef trPrecondCG_h
#define trPrecondCG_h

#include <vector>

#include "qelError.h"
#include "qelTypes.h"
#include "trBounds.h"
#include "trMatrixVector.h"
#include "trPrecond.h"
#include "trVector.h"

/**
 * Preconditioned conjugate gradients on the quadratic model
 * g's + s'Hs / 2 of the variables left free by the generalized Cauchy
 * point, kept inside the step box (the bounds shifted to the iterate, cut
 * by the infinity-norm trust region). The simple-bounds optimisers build
 * one per iteration, run it once and read the step and its model value.
 *
 * The gradient, the matrix, the box and the preconditioner are borrowed
 * and must outlive the object; it owns only its step and its texts.
 */
class trPrecondCG {
 public:
  /// How a run ended; the texts of getStatusName have eight characters.
  enum trTermStatus {
    trUNKNOWN = 0,
    trNEGCURV = 1,
    trOUTTRREG = 2,
    trMAXITER = 3,
    trCONVERG = 4
  };

  /// A null H or precond sets err; the object may then only be destroyed.
  trPrecondCG(const trVector& gradient, trMatrixVector* H,
              const trBounds& bounds, const trPrecond* precond,
              qelError*& err);

  /// Computes the step from zero; trUNKNOWN exactly when err is set. The
  /// step returned always lies in the box.
  trTermStatus run(qelError*& err);
  /// The text of a status ("Converg ", "OutTrReg", ...).
  qelString getStatusName(trTermStatus s) const;

  /// trNEGCURV or trOUTTRREG after a run that ended so, else trUNKNOWN.
  trTermStatus getTermStatus(qelError*& err) const;
  /// A copy of the step.
  trVector getSolution(qelError*& err) const;
  /// The model change g's + s'Hs / 2 of the step; 0.0 on failure.
  qelReal getValue(qelError*& err) const;

 private:
  // Ends the run on the boundary of the box, from the current step along
  // the direction p.
  trTermStatus stopAtBoundary(const trVector& p, trTermStatus ending,
                              qelError*& err);
  // Ends the run inside the box: a step that has left it (possible when
  // trial points outside the box are accepted) is projected back.
  trTermStatus stopInside(trTermStatus ending, qelError*& err);

  const trVector& gradient;
  trMatrixVector* H;
  const trPrecond* precond;
  const trBounds& bounds;
  std::vector<qelString> statusNames;
  int maxIter;
  trTermStatus status;
  qelReal normGradient;
  qelReal fractionGradientRequired;
  qelReal expTheta;
  trVector solution;
};

#endif
