// Storage, product, preconditioner, reduction and singularity handling
// shared by the BFGS and SR1 secant matrices.
#include "trSecantUpdate.h"

#include <cmath>
#include <iostream>

#include "qelParameters.h"
#include "trSchnabelEskow.h"

// Holds the matrix that the secant updates change, and supplies what surrounds it: the product,
// the preconditioner, the reduced Hessian and a cached noise level. The constructors fix the
// starting matrix. trSR1 then checks the sizes with checkUpdateSizes, forms Hs with operator() and
// asks secantEquationHolds whether a change is needed before it adds to the matrix. The conjugate
// gradients reach the result through getReduced and createPreconditionner.
trSecantUpdate::trSecantUpdate() : matrix(0u), eta(0.0) {}

trSecantUpdate::trSecantUpdate(unsigned long n, qelError*& err)
    : matrix(trVector(n, 1.0), err), eta(0.0) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // Marked symmetric although it starts as a diagonal, because updates add terms off the diagonal.
  matrix.type = qelHybridMatrix::qelSymmetric;
}

trSecantUpdate::trSecantUpdate(const trVector& diagonal, qelError*& err)
    : matrix(diagonal, err), eta(0.0) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  matrix.type = qelHybridMatrix::qelSymmetric;
  DEBUG_MESSAGE("First matrix");
  std::cout << matrix << std::endl;
}

// The type of m is kept as it is; operator() later rejects anything but symmetric or diagonal.
trSecantUpdate::trSecantUpdate(const qelHybridMatrix& m, qelError*&)
    : matrix(m), eta(0.0) {}

trSecantUpdate::~trSecantUpdate() {}

trVector trSecantUpdate::operator()(const trVector& x, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return trVector();
  }
  // A matrix already turned into its triangular factor would give a product with the factor
  // instead of with H.
  if (matrix.type != qelHybridMatrix::qelSymmetric &&
      matrix.type != qelHybridMatrix::qelDiagonal) {
    err = new qelErrMiscError("Quasi-Newton approx. must be a symmetric matrix");
    WARNING(err->describe());
    return trVector();
  }
  const unsigned int n = matrix.dimension;
  if (x.size() != n) {
    std::ostringstream str;
    str << "Incompatible sizes: matrix is " << n << " x is " << x.size();
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return trVector();
  }
  trVector r(n, 0.0);
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int j = 0; j < n; ++j) {
      r[i] += matrix(i, j, err) * x[j];
    }
  }
  return r;
}

qelBoolean trSecantUpdate::providesPreconditionner() const { return qelTRUE; }

// The caller owns the result. The factorisation works on a copy, so the secant matrix stays usable
// for products and updates. On failure the object is deleted and NULL returned.
trPrecond* trSecantUpdate::createPreconditionner(qelError*& err) const {
  trSchnabelEskow* precond = new trSchnabelEskow(matrix);
  precond->factorize(err);
  if (err != NULL) {
    WARNING(err->describe());
    delete precond;
    return NULL;
  }
  return precond;
}

// The derived class builds the reduced matrix for the given activity; on error the caller gets
// NULL whatever came back.
trMatrixVector* trSecantUpdate::getReduced(
    std::vector<trBounds::qelActivityStatus> activity, qelError*& err) {
  trMatrixVector* result = getReducedHessian(activity, err);
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  return result;
}

qelBoolean trSecantUpdate::correctForSingularity(qelError*& err) {
  const qelBoolean changed = matrix.correctForSingularity(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  return changed;
}

void trSecantUpdate::updatePenalty(const trVector& step, qelError*& err) {
  matrix.updatePenalty(step, err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

// Computed on first use, with 0.0 meaning not yet computed: 6 significant digits give 1e-6. A
// later change of the setting is not seen by this object.
qelReal trSecantUpdate::noiseLevel() {
  if (eta == 0.0) {
    eta = std::pow(10.0, -qelReal(
                             qelParameters::the()->getBTRSignificantDigits()));
  }
  return eta;
}

// The update loops index both gradients up to the length of the step, so a caller must stop on
// false; err is set by then.
bool trSecantUpdate::checkUpdateSizes(const trVector& step,
                                      const trVector& newGradient,
                                      const trVector& oldGradient,
                                      qelError*& err) const {
  const unsigned long n = matrix.dimension;
  if (step.size() == n && newGradient.size() == n && oldGradient.size() == n) {
    return true;
  }
  std::ostringstream str;
  str << "Incompatible sizes: matrix is " << n << ", step is " << step.size()
      << ", new gradient is " << newGradient.size() << ", old gradient is "
      << oldGradient.size();
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return false;
}

// Tests each component of y - Hs against the rounding noise of the gradients: with noise 1e-6 and
// gradient components 50 and -200 the bound is 2e-4. Where both gradient components are 0 the
// bound is 0, and the >= makes the equation count as not holding.
bool trSecantUpdate::secantEquationHolds(const trVector& y, const trVector& hs,
                                         const trVector& newGradient,
                                         const trVector& oldGradient) {
  const qelReal noise = noiseLevel();
  for (unsigned long i = 0; i < y.size(); ++i) {
    const qelReal bound = noise * qelMax(std::fabs(newGradient[i]),
                                         std::fabs(oldGradient[i]));
    if (std::fabs(y[i] - hs[i]) >= bound) {
      return false;
    }
  }
  return true;
}

std::ostream& trSecantUpdate::print(std::ostream& str) { return str << matrix; }

qelReal trSecantUpdate::getElement(unsigned int i, unsigned int j,
                                   qelError*& err) const {
  return matrix.getElement(i, j, err);
}
