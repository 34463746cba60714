// Truncated preconditioned conjugate gradients inside the trust region.
#include "trTointSteihaug.h"

#include <climits>
#include <cmath>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrNumerical.h"
#include "qelParameters.h"

namespace {

// Five times the number of variables, saturated at the largest int.
int iterationLimit(unsigned long n) {
  // The bound is tested before multiplying, so the product cannot overflow: 4 variables give 20,
  // while with a 32-bit int 429496730 variables would need 2147483650 and get INT_MAX instead.
  return (n > static_cast<unsigned long>(INT_MAX / 5)) ? INT_MAX
                                                       : static_cast<int>(5 * n);
}

}  // namespace

// The pointers are kept, not copied, so what they point to must outlive this object. The
// gradient's norm is taken once here while run() rereads the vector itself, so changing the
// gradient in between would leave the stopping tolerance out of step.
trTointSteihaug::trTointSteihaug(const trVector* gradient,
                                 trMatrixVector* matrix, qelReal radius,
                                 const trPrecond* precond, qelError*& err)
    : gradient(gradient),
      normGradient(0.0),
      stepNormSquared(0.0),
      matrix(matrix),
      precond(precond),
      radius(radius),
      statusNames(5),
      fractionGradientRequired(0.0),
      expTheta(0.0),
      maxIter(0),
      status(trUNKNOWN) {
  if (gradient == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return;
  }
  solution.assign(gradient->size(), 0.0);
  normGradient = std::sqrt(qelDot(*gradient, *gradient));
  fractionGradientRequired =
      qelParameters::the()->getTSFractionGradientRequired();
  expTheta = qelParameters::the()->getTSExpTheta();
  maxIter = iterationLimit(gradient->size());
  statusNames[trUNKNOWN] = "Unknown ";
  statusNames[trNEGCURV] = "NegCurv ";
  statusNames[trOUTTRREG] = "OutTrReg";
  statusNames[trMAXITER] = "MaxIter ";
  statusNames[trCONVERG] = "Converg ";
}

// Positive root sigma of ||s + sigma d|| = radius in the preconditioner's norm, from the products
// s'Md and d'Md. At s = 0 with radius 2 and dMd = 4 it is sqrt(16) / 4 = 1.
qelReal trTointSteihaug::boundaryStep(qelReal sMd, qelReal dMd) const {
  return (std::sqrt(sMd * sMd + (radius * radius - stepNormSquared) * dMd) -
          sMd) /
         dMd;
}

trTointSteihaug::trTermStatus trTointSteihaug::stopAtBoundary(
    const trVector& d, qelReal sMd, qelReal dMd, trTermStatus ending,
    qelError*& err) {
  const qelReal sigma = boundaryStep(sMd, dMd);
  // Tested before the step is touched, so a failure leaves the last iterate intact. A zero
  // direction, for one, gives 0 / 0 here.
  if (std::isnan(sigma)) {
    err = new qelErrNumerical(
        "Step to the trust-region boundary is not a number");
    WARNING(err->describe());
    return trUNKNOWN;
  }
  for (unsigned long i = 0; i < solution.size(); ++i) {
    solution[i] += sigma * d[i];
  }
  stepNormSquared += 2.0 * sigma * sMd + sigma * sigma * dMd;
  status = ending;
  return ending;
}

// Minimises the quadratic model from a zero step, until the residual is small, the boundary is
// reached or the iterations run out. The caller must pass a null err; a failure midway leaves the
// partial step in solution.
trTointSteihaug::trTermStatus trTointSteihaug::run(qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  if (gradient == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return trUNKNOWN;
  }
  const unsigned long n = gradient->size();
  solution.assign(n, 0.0);
  trVector r = *gradient;
  if (precond == NULL) {
    err = new qelErrNullPointer("trPrecond");
    WARNING(err->describe());
    return trUNKNOWN;
  }
  qelReal normR = normGradient;
  trVector z = precond->solve(&r, err);
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  trVector d = -z;
  int k = 0;
  if (matrix == NULL) {
    err = new qelErrNullPointer("trMatrixVector");
    WARNING(err->describe());
    return trUNKNOWN;
  }
  qelReal rz = qelDot(r, z);
  qelReal sMd = 0.0;
  // M itself is never applied: since d = -z and Mz = r, d'Md equals r'z.
  qelReal dMd = rz;
  stepNormSquared = 0.0;
  while (true) {
    if (!std::isfinite(normR)) {
      err = new qelErrNumerical(
          "Residual of the conjugate gradients is not finite");
      WARNING(err->describe());
      return trUNKNOWN;
    }
    // The smaller the gradient, the stricter the relative reduction: with a fraction of 0.1 and an
    // exponent of 0.5, a norm of 1 gives 0.1, and a norm of 0.0001 gives 0.0001 * 0.01 = 0.000001.
    const qelReal tolerance =
        normGradient *
        qelMin(fractionGradientRequired, std::pow(normGradient, expTheta));
    // A zero gradient stops here at once, with the zero step.
    if (!(normR > tolerance) || k > maxIter) {
      break;
    }
    ++k;
    const trVector Hd = (*matrix)(d, err);
    if (err != NULL) {
      WARNING(err->describe());
      return trUNKNOWN;
    }
    const qelReal curvature = qelDot(d, Hd);
    // NaN compares false with everything, so it would slip past the curvature test below.
    if (std::isnan(curvature)) {
      err = new qelErrNumerical(
          "Curvature of the conjugate gradients is not a number");
      WARNING(err->describe());
      return trUNKNOWN;
    }
    // Without positive curvature the model has no minimiser along d, so the step follows d to the
    // boundary. Zero is included, which also protects the division below.
    if (curvature <= 0.0) {
      return stopAtBoundary(d, sMd, dMd, trNEGCURV, err);
    }
    const qelReal alpha = rz / curvature;
    // The trial norm comes from the recurrences before solution moves, because stopAtBoundary must
    // start from the last point inside the region.
    if (std::sqrt(stepNormSquared + 2.0 * alpha * sMd + alpha * alpha * dMd) >=
        radius) {
      return stopAtBoundary(d, sMd, dMd, trOUTTRREG, err);
    }
    for (unsigned long i = 0; i < n; ++i) {
      solution[i] += alpha * d[i];
      // Keeps r equal to the model's gradient at the current step, g + Hs, without another
      // product.
      r[i] += alpha * Hd[i];
    }
    normR = std::sqrt(qelDot(r, r));
    z = precond->solve(&r, err);
    if (err != NULL) {
      WARNING(err->describe());
      return trUNKNOWN;
    }
    const qelReal rzNext = qelDot(r, z);
    const qelReal beta = rzNext / rz;
    rz = rzNext;
    for (unsigned long i = 0; i < n; ++i) {
      d[i] = -z[i] + beta * d[i];
    }
    // These three updates need the old sMd and dMd, so their order matters. With alpha 0.5, sMd 0,
    // dMd 4, beta 0.25 and a new rz of 1, the squared norm grows by 1, sMd becomes 0.5 and dMd
    // 1.25.
    stepNormSquared += 2.0 * alpha * sMd + alpha * alpha * dMd;
    sMd = beta * (sMd + alpha * dMd);
    dMd = rz + beta * beta * dMd;
  }
  return (k > maxIter) ? trMAXITER : trCONVERG;
}

// The length is in the preconditioner's norm, the one the radius is compared with, not the
// Euclidean norm.
qelReal trTointSteihaug::getNormStep() const {
  return std::sqrt(stepNormSquared);
}

qelString trTointSteihaug::getStatusName(trTermStatus s) const {
  // A negative value turns into a large unsigned one, so the single comparison rejects both ends
  // of the range with an empty string.
  const unsigned int index = static_cast<unsigned int>(s);
  return (index < statusNames.size()) ? statusNames[index] : qelString();
}

trTointSteihaug::trTermStatus trTointSteihaug::getTermStatus(
    qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return trUNKNOWN;
  }
  return status;
}

trVector trTointSteihaug::getSolution(qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  return solution;
}

qelReal trTointSteihaug::getValue(qelError*& err) const {
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  if (matrix == NULL) {
    err = new qelErrNullPointer("trMatrixVector");
    WARNING(err->describe());
    return 0.0;
  }
  if (gradient == NULL) {
    err = new qelErrNullPointer("trVector");
    WARNING(err->describe());
    return 0.0;
  }
  // Before run() the solution is the zero step set by the constructor, so the model is evaluated
  // there.
  return matrix->quadraticModel(*gradient, solution, err);
}
