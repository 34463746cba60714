// The Lagrangian at the solution of the variance-covariance step: its
// values and gradients, by probes that leave the objective's evaluation at
// the solution alone (the readings of nearly flat directions, the saddle
// check and the latent classes' rules take them), and its derivative
// matrices at a point, which the step inverts (written to "hess.lis").

#include "qelLagrangian.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrNullPointer.h"
#include "qelFileNames.h"
#include "qelNonLinearProblem.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelVarCovarErrors.h"
#include "trFinDiffHessian.h"
#include "trFunction.h"
#include "trHessian.h"

using qelVarCovarErrors::fail;
using qelVarCovarErrors::reportError;

namespace {

void writeSection(std::ostream* file, const char* title, const trHessian& h) {
  if (file == NULL) return;
  *file << "============== " << title << " ===============" << std::endl
        << h << std::endl;
}

// The diagonal of h into d; false with err set on an error.
bool diagonalOf(const trHessian& h, trVector* d, qelError*& err) {
  const unsigned long n = h.getDimension();
  d->assign(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    (*d)[i] = h.getElement(i, i, err);
    if (err != NULL) {
      d->clear();
      return false;
    }
  }
  return true;
}

const char* const bhhhFailure =
    "Unsuccessful computation of BHHH.  Unable to compute var-covar matrix";

}  // namespace

qelLagrangian::qelLagrangian(qelNonLinearProblem& problem,
                             trFunction* objective,
                             const trVector& variableScales)
    : problem(problem),
      objective(objective),
      variableScales(variableScales),
      lagrangeNonLinEq(problem.getLagrangeNonLinEq()),
      lagrangeNonLinIneq(problem.getLagrangeNonLinIneq()) {}

bool qelLagrangian::derivativesAt(trVector* x, bool robust, trHessian& hessian,
                                  trHessian& bhhh, Derivatives* at,
                                  qelError*& err, bool keptHessian) {
  const unsigned long n = problem.nVariables();
  at->asymmetry.reset();
  at->hessian.reset();
  if (!keptHessian) hessian.setToZero();
  bhhh.setToZero();
  at->gradient.assign(n, 0.0);
  const qelString hessName = qelFileNames::the()->getHessFile();
  std::ofstream hessFile(hessName.c_str());
  if (!hessFile) {
    WARNING("Cannot open file " << hessName
                                << ": the BHHH and Hessian matrices are "
                                   "not written");
  }
  const bool derived =
      computeDerivativeMatrices(x, robust, hessian, bhhh, at,
                                hessFile ? &hessFile : NULL, keptHessian, err);
  // A write that failed (a full disk) is said as a failed opening is.
  if (hessFile.is_open()) {
    qelCloseDebugFile(hessFile, hessName, "BHHH and Hessian matrices");
  }
  if (keptHessian) return derived;
  return derived && addConstraintHessians(x, hessian, at, err);
}

// The objective is evaluated at x first, so that a Hessian or a BHHH
// matrix kept from the last gradient evaluation belongs to x; its gradient
// there is the one the active set is decided with. The BHHH matrix (the
// sum of w g g', which grows as the weights like the Hessian) is written,
// and with gevVarCovarFromBHHH kept in at->figures beside the Hessian
// where the curvature gate asks for it, or copied into `hessian` in its
// place where it does not; `bhhh` receives, for
// the robust matrix, the robust BHHH matrix (the sum of w^2 g g') that the
// sandwich takes. The diagonal of the BHHH matrix goes to bhhhDiagonal for
// the identification tests: when it is computed anyway, or when the
// objective kept it from that evaluation (no pass of its own); empty
// otherwise.
bool qelLagrangian::computeDerivativeMatrices(trVector* x, bool robust,
                                              trHessian& hessian,
                                              trHessian& bhhh, Derivatives* at,
                                              std::ostream* hessFile,
                                              bool keptHessian,
                                              qelError*& err) {
  const bool fromBhhh = qelParameters::the()->getgevVarCovarFromBHHH() != 0;
  qelBoolean success = qelTRUE;
  at->value =
      objective->getFunctionAndGradient(x, &at->gradient, &success, err);
  if (err != NULL) return reportError(err);
  if (!success) {
    const char* text = (robust || fromBhhh)
                           ? bhhhFailure
                           : "Unsuccessful evaluation of the objective "
                             "function.  Unable to compute var-covar matrix";
    WARNING(text);
    return false;
  }
  at->bhhhDiagonal.clear();
  if (robust || fromBhhh) {
    trHessian* b = objective->getCheapHessian(x, bhhh, &success, err);
    if (err != NULL) return reportError(err);
    if (b != NULL) writeSection(hessFile, "BHHH", bhhh);
    if (b == NULL || !success) {
      WARNING(bhhhFailure);
      return false;
    }
    if (!diagonalOf(bhhh, &at->bhhhDiagonal, err)) return reportError(err);
  } else if (objective->isCheapHessianKept()) {
    // Only its diagonal is read: it is not written.
    trHessian* b = objective->getCheapHessian(x, bhhh, &success, err);
    if (err != NULL) return reportError(err);
    if (b != NULL && success && !diagonalOf(bhhh, &at->bhhhDiagonal, err)) {
      return reportError(err);
    }
  }
  // The BHHH matrix gives the figures. Where a verdict needs the
  // log-likelihood's own curvature, which the BHHH matrix, never negative
  // and blind to a kink, does not tell, the verdicts read the Hessian,
  // taken beside it; elsewhere the BHHH matrix stands for the Hessian and
  // the objective's Hessian is not computed.
  at->figures.reset();
  at->curvatureFromBhhh = false;
  if (fromBhhh && !keptHessian) {
    const bool curvature = !curvatureGate || curvatureGate(x, *at, bhhh, err);
    if (err != NULL) return reportError(err);
    if (!curvature) {
      hessian.setToZero();
      hessian.add(1.0, bhhh, err);
      if (err != NULL) return reportError(err);
      at->curvatureFromBhhh = true;
    }
  }
  if (fromBhhh && !at->curvatureFromBhhh) {
    at->figures.reset(new qelMyMatrix(bhhh.getMatrixForLinAlgPackage(err)));
    if (err != NULL) return reportError(err);
  }
  if (robust) {
    trHessian* b = objective->getRobustBhhh(x, bhhh, &success, err);
    if (err != NULL) return reportError(err);
    if (b == NULL || !success) {
      WARNING(bhhhFailure);
      return false;
    }
  }
  if (at->curvatureFromBhhh) return true;
  if (keptHessian) {
    writeSection(hessFile, "Hessian", hessian);
    return true;
  }
  trHessian* h = hessianOf(objective, x, hessian, 1.0, at, &success, err);
  if (err != NULL) return reportError(err);
  if (h != NULL) writeSection(hessFile, "Hessian", hessian);
  // A null result without an error is an interrupted computation (the stop
  // file): the matrix then holds nothing.
  if (h == NULL || !success) {
    WARNING(
        "Unsuccessful Hessian computation.  Unable to compute var-covar "
        "matrix");
    return false;
  }
  return true;
}

trHessian* qelLagrangian::hessianOf(trFunction* f, trVector* x,
                                    trHessian& hessian, qelReal weight,
                                    Derivatives* at, qelBoolean* success,
                                    qelError*& err) {
  if (!f->isHessianFromFiniteDifferences()) {
    return f->computeHessian(x, hessian, success, err);
  }
  // The differences in each variable's own scale: the computation of
  // f's computeHessian, which steps by max(|x_i|, 1) sqrt(eps) otherwise.
  trFinDiffHessian differences(*f, variableScales);
  trHessian* h = differences.compute(x, hessian, success, err);
  const qelMyMatrix& a = differences.asymmetry();
  if (h == NULL || a.nRows == 0 || weight == 0.0) return h;
  std::unique_ptr<qelMyMatrix>& asymmetry = at->asymmetry;
  if (asymmetry == nullptr || asymmetry->nRows != a.nRows) {
    asymmetry.reset(new qelMyMatrix(a.nRows, a.nCols));
  }
  for (unsigned long i = 0; i < a.nRows; ++i) {
    for (unsigned long j = 0; j < a.nCols; ++j) {
      asymmetry->rowPtr[i][j] += weight * a.rowPtr[i][j];
    }
  }
  return h;
}

bool qelLagrangian::addConstraintHessians(trVector* x, trHessian& hessian,
                                          Derivatives* at, qelError*& err) {
  const unsigned long n = problem.nVariables();
  for (int kind = 0; kind < 2; ++kind) {
    const bool equality = (kind == 0);
    const trVector& lambda = equality ? lagrangeNonLinEq : lagrangeNonLinIneq;
    const unsigned long count =
        equality ? problem.nNonLinearEq() : problem.nNonLinearIneq();
    if (lambda.size() != count) {
      std::stringstream str;
      str << lambda.size() << " Lagrange multipliers for " << count
          << (equality ? " non linear equality constraints"
                       : " non linear inequality constraints");
      return fail(str.str(), err);
    }
    for (unsigned long i = 0; i < count; ++i) {
      trFunction* c = equality ? problem.getNonLinEquality(i, err)
                               : problem.getNonLinInequality(i, err);
      if (err != NULL) return reportError(err);
      if (c == NULL) {
        err = new qelErrNullPointer("trFunction");
        return reportError(err);
      }
      if (!c->isHessianAvailable(err)) {
        const char* text =
            equality ? "Constraint Hessian is not available. Unable to "
                       "compute var-covar matrix"
                     : "Hessian is not available. Unable to compute "
                       "var-covar matrix";
        WARNING(text);
        return false;
      }
      trHessian constraintHessian(n);
      qelBoolean success = qelTRUE;
      trHessian* h =
          hessianOf(c, x, constraintHessian, lambda[i], at, &success, err);
      if (!success || (h == NULL && err == NULL)) {
        WARNING(
            "Unsuccessful constraint's Hessian computation.  Unable to "
            "compute var-covar matrix");
        return false;
      }
      if (err != NULL) return reportError(err);
      hessian.add(lambda[i], constraintHessian, err);
      if (err != NULL) return reportError(err);
      if (at->figures != nullptr) {
        const qelMyMatrix c = constraintHessian.getMatrixForLinAlgPackage(err);
        if (err != NULL) return reportError(err);
        for (unsigned long r = 0; r < n; ++r) {
          for (unsigned long s = 0; s < n; ++s) {
            at->figures->rowPtr[r][s] += lambda[i] * c.rowPtr[r][s];
          }
        }
      }
    }
  }
  at->hessian.reset(new qelMyMatrix(hessian.getMatrixForLinAlgPackage(err)));
  if (err != NULL) return reportError(err);
  return true;
}

bool qelLagrangian::forEachMultiplier(
    const std::function<bool(trFunction*, qelReal)>& visit, qelError*& err) {
  for (int kind = 0; kind < 2; ++kind) {
    const bool equality = (kind == 0);
    const trVector& lambda = equality ? lagrangeNonLinEq : lagrangeNonLinIneq;
    for (unsigned long i = 0; i < lambda.size(); ++i) {
      if (lambda[i] == 0.0) continue;
      trFunction* c = equality ? problem.getNonLinEquality(i, err)
                               : problem.getNonLinInequality(i, err);
      if (err != NULL || c == NULL || !visit(c, lambda[i])) return false;
    }
  }
  return true;
}

bool qelLagrangian::gradient(trVector& x, trVector* g, qelError*& err) {
  qelReal f = 0.0;
  return objectiveProbe(x, &f, g, err) && constraintGradients(x, g, err);
}

bool qelLagrangian::valueAndGradient(trVector& x, qelReal* f, trVector* g,
                                     qelError*& err) {
  return objectiveProbe(x, f, g, err) && constraintTerms(x, f, err) &&
         constraintGradients(x, g, err);
}

bool qelLagrangian::objectiveSlopesAlong(
    trVector& x, const std::vector<trVector>& directions,
    std::vector<qelReal>* slopes, qelError*& err) {
  qelBoolean success = qelTRUE;
  return objective->getSlopesAlong(&x, directions, slopes, &success, err) &&
         err == NULL && success && slopes->size() == directions.size();
}

bool qelLagrangian::objectiveProbe(trVector& x, qelReal* f, trVector* g,
                                   qelError*& err) {
  const unsigned long n = x.size();
  qelBoolean success = qelTRUE;
  g->assign(n, 0.0);
  *f = objective->getProbe(&x, g, &success, err);
  return err == NULL && success && g->size() >= n;
}

bool qelLagrangian::constraintGradients(trVector& x, trVector* g,
                                        qelError*& err) {
  const unsigned long n = x.size();
  qelBoolean success = qelTRUE;
  return forEachMultiplier(
      [&](trFunction* c, qelReal lambda) {
        trVector gc(n, 0.0);
        c->getGradient(&x, &gc, &success, err);
        if (err != NULL || !success || gc.size() < n) return false;
        for (unsigned long j = 0; j < n; ++j) (*g)[j] += lambda * gc[j];
        return true;
      },
      err);
}

bool qelLagrangian::value(trVector& x, qelReal* f, qelError*& err) {
  qelBoolean success = qelTRUE;
  *f = objective->getProbe(&x, NULL, &success, err);
  if (err != NULL || !success) return false;
  return constraintTerms(x, f, err);
}

bool qelLagrangian::constraintTerms(trVector& x, qelReal* f, qelError*& err) {
  qelBoolean success = qelTRUE;
  const bool all = forEachMultiplier(
      [&](trFunction* c, qelReal lambda) {
        const qelReal h = c->getFunction(&x, &success, err);
        if (err != NULL || !success) return false;
        *f += lambda * h;
        return true;
      },
      err);
  return all && std::isfinite(*f);
}
