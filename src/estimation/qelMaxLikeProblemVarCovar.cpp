// Variance-covariance matrices of the estimates at the solution.
//
// The phases: the BHHH matrix and the Hessian of the objective at x
// (written to "hess.lis"); the Hessian of the Lagrangian; the bordered
// matrix of the first-order conditions in the variables, the slacks of the
// inequalities and the multipliers of every constraint; its singular value
// decomposition and inverse, whose leading n x n block is the
// variance-covariance matrix; the robust matrix V B V.
//
// A constraint is active when its gap is at most qelSQRT_EPSILON: its
// slack is then 0, its row pins the variables it involves, and the
// variance-covariance matrix is the one of the estimates restricted to the
// constraints. The slack of an active constraint whose multiplier is 0 (or
// too small to count, or not stored) gets 1 on its diagonal in place of
// 2 lambda: the slack is decoupled from the variables either way, and the
// model must not be called unidentifiable for it. An inactive constraint's
// slack is rescaled (see writeSlack). A variable on both of its bounds is
// held by its lower bound; its upper bound is left out.
//
// The bordered matrix M is equilibrated (D M D, qelSymmetricScaling.h)
// before its decomposition, and the inverse is D (D M D)^-1 D: the
// singular values compared with gevSingularValueThreshold, the smallest
// one handed out and the singular directions (mapped back through D) are
// those of the scaled matrix, so that no standard error and no
// identification diagnostic depends on the units of the attributes or of
// the constraints.
//
// A singular value at or below gevSingularValueThreshold makes the
// matrices unavailable (false with err empty): the singular directions are
// handed out and no entry of varCovar is written.
//
// A variable held at an active bound has a variance of 0 up to rounding:
// its rows and columns of both matrices are set to exact zeros, so that
// the reports show a standard error of 0.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelMaxLikeProblem.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"
#include "trBounds.h"
#include "trFunction.h"
#include "trHessian.h"

namespace {

// Stores a new error with the text and reports it.
bool fail(const qelString& text, qelError*& err) {
  err = new qelErrMiscError(text);
  WARNING(err->describe());
  return false;
}

// Reports the error in err; always false.
bool reportError(qelError*& err) {
  WARNING(err->describe());
  return false;
}

void writeSection(std::ostream* file, const char* title, const trHessian& h) {
  if (file == NULL) return;
  *file << "============== " << title << " ===============" << std::endl
        << h << std::endl;
}

// Writes value at (a, b) and (b, a).
void setPair(qelMyMatrix& m, unsigned long a, unsigned long b, qelReal value) {
  m.rowPtr[a][b] = value;
  m.rowPtr[b][a] = value;
}

// The slack s of the inequality c(x) + s^2 = 0 whose gap -c(x) is `gap`:
// its diagonal entry (the Lagrangian's second derivative, 2 lambda) and
// its entry in the constraint's row (dc/ds = 2 s).
//
// An inactive constraint's slack is measured in units of 2 s, which leaves
// the variables' block of the inverse unchanged and keeps the matrix well
// scaled whatever the gap (a missing bound has a gap near qelMaxReal, a
// bound just outside the activity tolerance a tiny one): border 1,
// diagonal 2 lambda / (2 s)^2.
//
// An active constraint's slack is 0: its row pins the variables; its
// diagonal holds 2 lambda, or 1 when the multiplier is not stored or too
// small to count, since the slack then stands apart from everything else.
void writeSlack(qelMyMatrix& m, unsigned long slack, unsigned long constraint,
                qelReal gap, bool active, const trVector& lambda,
                unsigned long j, qelReal threshold) {
  const bool stored = j < lambda.size();
  const qelReal twiceLambda = stored ? 2.0 * lambda[j] : 0.0;
  if (active) {
    setPair(m, slack, constraint, 0.0);
    m.rowPtr[slack][slack] =
        (std::fabs(twiceLambda) > threshold) ? twiceLambda : 1.0;
    return;
  }
  setPair(m, slack, constraint, 1.0);
  m.rowPtr[slack][slack] = twiceLambda / (4.0 * gap);
}

// Sets the rows and the columns of the listed indices to 0.
void zeroRowsAndColumns(qelMyMatrix& m,
                        const std::vector<unsigned long>& indices) {
  for (unsigned long k : indices) {
    for (unsigned long j = 0; j < m.nCols && k < m.nRows; ++j) {
      m.rowPtr[k][j] = 0.0;
    }
    for (unsigned long i = 0; i < m.nRows && k < m.nCols; ++i) {
      m.rowPtr[i][k] = 0.0;
    }
  }
}

}  // namespace

qelBoolean qelMaxLikeProblem::computeVarCovar(
    trVector* x, qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar,
    qelSingularVectors* eigenVectors, qelReal* smallestSingularValue,
    qelError*& err) {
  if (objective == NULL) {
    err = new qelErrNullPointer("trFunction");
    return reportError(err);
  }
  if (!objective->isHessianAvailable(err)) {
    WARNING("Hessian is not available. Unable to compute var-covar matrix");
    return qelFALSE;
  }
  if (err != NULL) return reportError(err);
  if (varCovar == NULL) {
    err = new qelErrNullPointer("qelMyMatrix");
    return reportError(err);
  }
  if (x == NULL) {
    err = new qelErrNullPointer("trVector");
    return reportError(err);
  }
  if (eigenVectors == NULL || smallestSingularValue == NULL) {
    err = new qelErrNullPointer(eigenVectors == NULL ? "qelSingularVectors"
                                                     : "qelReal");
    return reportError(err);
  }
  const unsigned long n = nVariables();
  if (x->size() != n) {
    std::stringstream str;
    str << "x is of size " << x->size() << " and should be " << n;
    return fail(str.str(), err);
  }
  for (unsigned long i = 0; i < n; ++i) {
    if (!std::isfinite((*x)[i])) {
      std::stringstream str;
      str << "x(" << i << ")=" << (*x)[i] << " is not a finite number";
      return fail(str.str(), err);
    }
  }

  if (robustVarCovar != NULL &&
      (robustVarCovar->nRows != n || robustVarCovar->nCols != n)) {
    std::stringstream str;
    str << "robustVarCovar should be " << n << "x" << n << " and not "
        << robustVarCovar->nRows << " * " << robustVarCovar->nCols;
    return fail(str.str(), err);
  }
  const qelString hessName = qelFileNames::the()->getHessFile();
  std::ofstream hessFile(hessName.c_str());
  if (!hessFile) {
    WARNING("Cannot open file " << hessName
                                << ": the BHHH and Hessian matrices are not "
                                   "written");
  }
  trHessian hessian(n);
  trHessian bhhhMatrix(n);
  if (!computeDerivativeMatrices(x, robustVarCovar != NULL, hessian,
                                 bhhhMatrix, hessFile ? &hessFile : NULL,
                                 err)) {
    return qelFALSE;
  }
  if (!addConstraintHessians(x, hessian, err)) return qelFALSE;
  std::vector<unsigned long> held;
  if (!buildBorderedMatrix(x, varCovar, &held, err)) return qelFALSE;
  const unsigned long offset =
      5 * n + 2 * nLinearIneq() + nNonLinearIneq() + nLinearEq();
  if (!addNonLinearBlocks(x, offset, err)) return qelFALSE;
  return invertBorderedMatrix(varCovar, robustVarCovar, bhhhMatrix, held,
                              eigenVectors, smallestSingularValue, err);
}

qelBoolean qelMaxLikeProblem::computeVarCovar(trVector& x,
                                              qelEstimationResult* result,
                                              qelError*& err) {
  if (result == NULL) {
    err = new qelErrNullPointer("qelEstimationResult");
    return reportError(err);
  }
  const unsigned long active = getNumberOfActiveConstraints(x, err);
  if (err != NULL) return qelFALSE;
  const unsigned long n = nVariables();
  const unsigned long N = getSizeOfVarCovar();
  qelMyMatrix varCovar(N, N);
  std::unique_ptr<qelMyMatrix> robust;
  if (active == 0) robust.reset(new qelMyMatrix(n, n));
  const qelBoolean ok =
      computeVarCovar(&x, &varCovar, robust.get(), &result->eigenVectors,
                      &result->smallestSingularValue, err);
  if (err != NULL) return qelFALSE;
  result->isSmallestSingularValueAvailable = hasSingularValues();
  result->setVarCovar(ok ? &varCovar : NULL, ok);
  result->setRobustVarCovar(ok ? robust.get() : NULL, ok);
  return ok;
}

// The objective is evaluated at x first, so that a Hessian or a BHHH
// matrix kept from the last gradient evaluation belongs to x. The BHHH
// matrix (the sum of w g g', which grows as the weights like the Hessian)
// is the one written and the one that stands for the Hessian; `bhhh`
// receives, for the robust matrix, the robust BHHH matrix (the sum of
// w^2 g g') that the sandwich takes.
bool qelMaxLikeProblem::computeDerivativeMatrices(trVector* x, bool robust,
                                                  trHessian& hessian,
                                                  trHessian& bhhh,
                                                  std::ostream* hessFile,
                                                  qelError*& err) {
  const unsigned long n = nVariables();
  const bool fromBhhh = qelParameters::the()->getgevVarCovarFromBHHH() != 0;
  const char* bhhhFailure =
      "Unsuccessful computation of BHHH.  Unable to compute var-covar matrix";
  qelBoolean success = qelTRUE;
  trVector gradient(n, 0.0);
  objective->getFunctionAndGradient(x, &gradient, &success, err);
  if (err != NULL) return reportError(err);
  if (!success) {
    const char* text = (robust || fromBhhh)
                           ? bhhhFailure
                           : "Unsuccessful evaluation of the objective "
                             "function.  Unable to compute var-covar matrix";
    WARNING(text);
    return false;
  }
  if (robust || fromBhhh) {
    trHessian* b = objective->getCheapHessian(x, bhhh, &success, err);
    if (err != NULL) return reportError(err);
    if (b != NULL) writeSection(hessFile, "BHHH", bhhh);
    if (b == NULL || !success) {
      WARNING(bhhhFailure);
      return false;
    }
  }
  if (fromBhhh) {
    hessian.setToZero();
    hessian.add(1.0, bhhh, err);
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
  if (fromBhhh) return true;
  trHessian* h = objective->computeHessian(x, hessian, &success, err);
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

bool qelMaxLikeProblem::addConstraintHessians(trVector* x, trHessian& hessian,
                                              qelError*& err) {
  const unsigned long n = nVariables();
  for (int kind = 0; kind < 2; ++kind) {
    const bool equality = (kind == 0);
    const trVector& lambda = equality ? lagrangeNonLinEq : lagrangeNonLinIneq;
    const unsigned long count = equality ? nNonLinearEq() : nNonLinearIneq();
    if (lambda.size() != count) {
      std::stringstream str;
      str << lambda.size() << " Lagrange multipliers for " << count
          << (equality ? " non linear equality constraints"
                       : " non linear inequality constraints");
      return fail(str.str(), err);
    }
    for (unsigned long i = 0; i < count; ++i) {
      trFunction* c =
          equality ? getNonLinEquality(i, err) : getNonLinInequality(i, err);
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
      trHessian* h = c->computeHessian(x, constraintHessian, &success, err);
      if (!success || (h == NULL && err == NULL)) {
        WARNING(
            "Unsuccessful constraint's Hessian computation.  Unable to "
            "compute var-covar matrix");
        return false;
      }
      if (err != NULL) return reportError(err);
      hessian.add(lambda[i], constraintHessian, err);
      if (err != NULL) return reportError(err);
    }
  }
  lagrangianHessian.reset(
      new qelMyMatrix(hessian.getMatrixForLinAlgPackage(err)));
  if (err != NULL) return reportError(err);
  return true;
}

bool qelMaxLikeProblem::buildBorderedMatrix(
    trVector* xp, qelMyMatrix* varCovar, std::vector<unsigned long>* held,
    qelError*& err) {
  const trVector& x = *xp;
  const qelReal tau = qelSQRT_EPSILON;
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  const unsigned long n = nVariables();
  const unsigned long p = nLinearIneq();
  const unsigned long q = nNonLinearIneq();
  const unsigned long e = nLinearEq();
  const unsigned long N = getSizeOfVarCovar();
  if (varCovar->nRows != N || varCovar->nCols != N) {
    std::stringstream str;
    str << "varCovar should be " << N << "x" << N << " and not "
        << varCovar->nRows << " * " << varCovar->nCols;
    return fail(str.str(), err);
  }
  if (bounds == NULL) {
    err = new qelErrNullPointer("trBounds");
    return reportError(err);
  }
  if (lagrangianHessian == nullptr || lagrangianHessian->nRows != n) {
    err = new qelErrNullPointer("qelMyMatrix");
    return reportError(err);
  }
  svd.reset();
  projectedHessian.reset(new qelMyMatrix(N, N));
  qelMyMatrix& M = *projectedHessian;
  const unsigned long SL = n, SU = 2 * n, SLI = 3 * n;
  const unsigned long CL = 3 * n + p + q, CU = 4 * n + p + q;
  const unsigned long CLE = 5 * n + p + q, CLI = CLE + e;

  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      M.rowPtr[i][j] = lagrangianHessian->rowPtr[i][j];
    }
  }

  // Bounds.
  for (unsigned long i = 0; i < n; ++i) {
    const qelReal l = bounds->getLower(i, err);
    if (err != NULL) return false;
    const qelReal u = bounds->getUpper(i, err);
    if (err != NULL) return false;
    const qelReal lowerGap = x[i] - l;
    const qelReal upperGap = u - x[i];
    if (lowerGap < -tau) {
      std::stringstream str;
      str << "x(" << i << ")=" << x[i] << " less then lower bound " << l;
      return fail(str.str(), err);
    }
    if (upperGap < -tau) {
      std::stringstream str;
      str << "x(" << i << ")=" << x[i] << " greater then upper bound " << u;
      return fail(str.str(), err);
    }
    const bool lowerActive = lowerGap <= tau;
    const bool upperActive = upperGap <= tau;
    if (lowerActive || upperActive) held->push_back(i);
    setPair(M, i, CL + i, -1.0);
    writeSlack(M, SL + i, CL + i, lowerGap, lowerActive, lagrangeLowerBounds,
               i, threshold);
    if (lowerActive && upperActive) {
      // l = u: the lower bound holds the variable; the upper bound's two
      // rows stand apart.
      M.rowPtr[SU + i][SU + i] = 1.0;
      M.rowPtr[CU + i][CU + i] = 1.0;
      continue;
    }
    setPair(M, i, CU + i, 1.0);
    writeSlack(M, SU + i, CU + i, upperGap, upperActive, lagrangeUpperBounds,
               i, threshold);
  }

  // Linear equalities.
  for (unsigned long j = 0; j < e; ++j) {
    std::pair<trVector, qelReal> c = getLinEquality(j, err);
    if (err != NULL) return reportError(err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear equality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    for (unsigned long i = 0; i < n; ++i) setPair(M, i, CLE + j, c.first[i]);
  }

  // Linear inequalities.
  for (unsigned long j = 0; j < p; ++j) {
    std::pair<trVector, qelReal> c = getLinInequality(j, err);
    if (err != NULL) return reportError(err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear inequality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    qelReal cx = 0.0;
    for (unsigned long i = 0; i < n; ++i) {
      setPair(M, i, CLI + j, c.first[i]);
      cx += c.first[i] * x[i];
    }
    const qelReal gap = c.second - cx;
    if (gap < -tau) {
      std::stringstream str;
      str << "c'x = " << cx << " should be less than d = " << c.second;
      return fail(str.str(), err);
    }
    writeSlack(M, SLI + j, CLI + j, gap, gap <= tau, lagrangeLinIneq, j,
               threshold);
  }
  return true;
}

bool qelMaxLikeProblem::addNonLinearBlocks(trVector* x, unsigned long offset,
                                           qelError*& err) {
  const qelReal tau = qelSQRT_EPSILON;
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  const unsigned long n = nVariables();
  const unsigned long SNI = 3 * n + nLinearIneq();
  qelMyMatrix& M = *projectedHessian;
  const char* gradientFailure = "Error in constraint gradient computation";
  trVector g(x->size(), 0.0);
  // Writes the gradient of constraint c into the border pair of `column`.
  auto writeGradient = [&](trFunction* c, unsigned long column) -> bool {
    if (err != NULL) return reportError(err);
    if (c == NULL) {
      err = new qelErrNullPointer("trFunction");
      return reportError(err);
    }
    std::fill(g.begin(), g.end(), 0.0);
    qelBoolean success = qelTRUE;
    c->getGradient(x, &g, &success, err);
    if (err != NULL) return reportError(err);
    if (!success) return fail(gradientFailure, err);
    for (unsigned long i = 0; i < n; ++i) setPair(M, i, column, g[i]);
    return true;
  };

  for (unsigned long j = 0; j < nNonLinearEq(); ++j) {
    trFunction* c = getNonLinEquality(j, err);
    if (!writeGradient(c, offset + j)) return false;
  }
  offset += nNonLinearEq();

  for (unsigned long j = 0; j < nNonLinearIneq(); ++j) {
    trFunction* c = getNonLinInequality(j, err);
    if (!writeGradient(c, offset + j)) return false;
    qelBoolean success = qelTRUE;
    const qelReal h = c->getFunction(x, &success, err);
    if (err != NULL) return reportError(err);
    if (!success) return fail(gradientFailure, err);
    if (h > tau) {
      std::stringstream str;
      str << "h(x) = " << h << " and should be negative";
      return fail(str.str(), err);
    }
    writeSlack(M, SNI + j, offset + j, -h, -h <= tau, lagrangeNonLinIneq, j,
               threshold);
  }
  return true;
}

qelBoolean qelMaxLikeProblem::invertBorderedMatrix(
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar, const trHessian& bhhh,
    const std::vector<unsigned long>& held, qelSingularVectors* eigenVectors,
    qelReal* smallestSingularValue, qelError*& err) {
  const unsigned long n = nVariables();
  const unsigned long N = projectedHessian->nRows;
  DEBUG_MESSAGE("... Inverse the projected hessian [" << N << "x" << N
                                                      << "]");
  const qelVariables scales = qelSymmetricScales(*projectedHessian);
  qelScaleSymmetrically(*projectedHessian, scales);
  svd.reset(new qelSvd(projectedHessian.get()));
  DEBUG_MESSAGE("... Compute the singular value decomposition");
  svd->computeSvd(err);
  if (err != NULL) {
    WARNING(err->describe());
    return qelFALSE;
  }
  qelMyMatrix* scaledInverse = svd->computeInverse();
  if (scaledInverse == NULL) {
    DEBUG_MESSAGE("Unable to compute the SVD");
    return qelFALSE;
  }
  *eigenVectors =
      qelUnscaleDirections(svd->getEigenVectorsOfZeroEigenValues(), scales);
  *smallestSingularValue = svd->getSmallestSingularValue();
  DEBUG_MESSAGE("*******************************");
  DEBUG_MESSAGE("There are " << eigenVectors->size()
                             << " zeros singular values");
  DEBUG_MESSAGE("*******************************");
  if (!eigenVectors->empty()) {
    GENERAL_MESSAGE(
        "The matrix of the first-order conditions is singular: the "
        "variance-covariance matrix is not available");
    return qelFALSE;
  }
  // The inverse of the unscaled matrix is D (DHD)^-1 D.
  qelMyMatrix inverse(*scaledInverse);
  qelScaleSymmetrically(inverse, scales);
  for (unsigned long i = 0; i < N; ++i) {
    for (unsigned long j = 0; j < N; ++j) {
      if (!std::isfinite(inverse.rowPtr[i][j])) {
        GENERAL_MESSAGE(
            "The inverse of the matrix of the first-order conditions is not "
            "finite: the variance-covariance matrix is not available");
        return qelFALSE;
      }
    }
  }
  zeroRowsAndColumns(inverse, held);
  DEBUG_MESSAGE(
      "... Compute the robust var covar using the \"sandwich\" estimator");
  if (robustVarCovar != NULL) {
    const qelMyMatrix B = bhhh.getMatrixForLinAlgPackage(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    qelMyMatrix V(n, n);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j < n; ++j) {
        V.rowPtr[i][j] = inverse.rowPtr[i][j];
      }
    }
    qelMyMatrix T(n, n);
    mult(B, V, T, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    qelMyMatrix robust(n, n);
    mult(V, T, robust, err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    zeroRowsAndColumns(robust, held);
    *robustVarCovar = robust;
  }
  *varCovar = inverse;
  DEBUG_MESSAGE("... Done.");
  return qelTRUE;
}
