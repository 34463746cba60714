// Variance-covariance matrices of the estimates at the solution.
//
// The phases: the gradient, the BHHH matrix and the Hessian of the
// objective at x (written to "hess.lis"); the Hessian of the Lagrangian;
// the active set at x (the variables held at an active bound and the
// gradients of the active constraints); the Hessian reduced to the
// directions that the active constraints leave free, its singular value
// decomposition and inverse; the robust matrix V B V.
//
// Equalities are always active; a bound or an inequality is active when
// the point lies within qelActiveGapTolerance of it and the gradient
// pushes against it, both measured in the variables' standard errors
// (qelActiveSetAtSolution), so that the decision does not depend on how
// close the optimiser came. The same step measures the gradient that the
// active constraints leave, for the run driver's check that the point is
// a maximum. A variable held at an active bound drops out: its rows and
// columns of both matrices are exact zeros, and the others get the
// variance-covariance of the model with it fixed. Inactive bounds and
// inequalities have no multiplier at a solution and add nothing to the
// variables' block of the inverse of the bordered matrix of the
// first-order conditions: they are left out, so that neither the
// identification measure nor the standard errors depend on them.
//
// Over the free variables, with D_ii = 1 / sqrt(|H_ii|)
// (qelSymmetricScaling.h) and Z an orthonormal basis of the null space of
// the active constraints' gradients A D, each gradient normalised
// (qelNullSpace.h), the matrix decomposed is the projected Hessian
// Z' (D H D) Z, Z = I when no constraint is active. Its smallest singular
// value is the identification measure compared with
// gevSingularValueThreshold and handed out; it depends neither on the
// units of the attributes nor on those of the constraints. The
// variance-covariance matrix of the free variables is
// D Z (Z' D H D Z)^-1 Z' D, the variables' block of the inverse of the
// bordered matrix.
//
// The singular directions of a singular value at or below
// gevSingularValueThreshold, mapped back to the variables' units and to
// the whole estimation vector, are handed out; the data determine them,
// and the inverse keeps its figures, unless the singular value lies
// within fifty times the rounding of the Hessian that measured it (its
// sums over the sample, and the asymmetry of its finite differences).
// Such a direction the data do not determine: at a maximum, its variables
// get no figure and the others those of the inverse on the other
// directions, the model with that combination held, unless it holds
// every free variable, which makes the matrices unavailable (false with
// err empty) and the model not identified; at a point that is not a
// maximum (its projected gradient beyond the tolerance, or a variable
// along which it curves upward) identification is not judged, no
// direction is handed out and the matrices are unavailable. No entry of
// varCovar is then written.
//
// Once the inverse V is formed, the point is measured again, its
// projected gradient p in V's metric, sqrt(p' V p), where that reads more
// than the gradient per standard error with the others held.
//
// Before the inversion, single variables are found not identified and
// leave the model as the held ones do: those with which the function does
// not change (qelVanishingCurvature: no curvature within the rounding of
// the Hessian that measured it, finite differences having their own
// floor, and a gradient or scores within rounding), and those along which
// it keeps rising toward a bound or without end (qelUnattainedMaximum:
// the gradient at least the spread of the items' scores, at a point that
// the curvature reads as a maximum). Both read the BHHH matrix of the
// objective's evaluation at x when it is at hand. Where rounding leaves
// the curvature or the reason open, one evaluation of the objective with
// the variable moved across its box decides (qelProbeAlongVariable).
//
// The finite differences of the Hessians are taken in each variable's
// scale (setVariableScales), and their asymmetry is kept for the floor of
// the rounding.
//
// varCovar keeps the order N of the bordered matrix (getSizeOfVarCovar):
// its leading n x n block is the variance-covariance matrix of the
// estimates, every other entry is 0. A caller that reads only that block
// passes an n x n matrix instead: at n = 1,000, N x N doubles take 200 MB
// for the 8 MB of the block.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelEstimationResult.h"
#include "qelFileNames.h"
#include "qelMaxLikeProblem.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelProbeAlongVariable.h"
#include "qelStringUtils.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"
#include "qelUnattainedMaximum.h"
#include "qelVanishingCurvature.h"
#include "trBounds.h"
#include "trFinDiffHessian.h"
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

// The product that `multiply` (mult, multATranspB or multABTransp) forms
// of A and B, in a new matrix of the given order.
qelMyMatrix productOf(void (*multiply)(const qelMyMatrix&, const qelMyMatrix&,
                                       qelMyMatrix&, qelError*&),
                      const qelMyMatrix& A, const qelMyMatrix& B,
                      unsigned long rows, unsigned long cols,
                      qelError*& err) {
  qelMyMatrix C(rows, cols);
  multiply(A, B, C, err);
  return C;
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

bool allFinite(const qelMyMatrix& m) {
  for (unsigned long i = 0; i < m.nRows; ++i) {
    for (unsigned long j = 0; j < m.nCols; ++j) {
      if (!std::isfinite(m.rowPtr[i][j])) return false;
    }
  }
  return true;
}

// Which parameter of the model file lies outside its bound, and, after
// an optimiser that does not keep the bounds, what to change.
qelString outsideBoundHint(unsigned long i, const char* side, qelReal bound) {
  qelBoolean found = qelFALSE;
  const qelBetaLikeParameter p =
      qelModelSpec::the()->getParameterFromIndex(i, &found);
  if (!found) return qelString();
  std::ostringstream str;
  str << ": x(" << i << ") is the estimate of " << p.name << ", which lies "
      << side << " bound " << bound;
  const qelString algo = qelParameters::the()->getgevAlgo();
  if (algo == "BTRA") {
    str << ". BTRA does not keep the bounds of the parameters: widen the "
           "bound, or choose an algorithm that keeps it (gevAlgo = \"KES\", "
           "the default)";
  }
  return str.str();
}

// A relative tolerance on the normalised constraint gradients: a gradient
// within it of the span of the others is redundant.
const qelReal rankTolerance = qelSQRT_EPSILON;

// A variance, in the variable's standard error with the others held, this
// far below 0 is rounding (that of a variable the constraints pin).
const qelReal negligibleVariance = qelSQRT_EPSILON;

// The indices below n that are not listed (the list in increasing order).
std::vector<unsigned long> complementOf(const std::vector<unsigned long>& held,
                                        unsigned long n) {
  std::vector<unsigned long> free;
  for (unsigned long i = 0, h = 0; i < n; ++i) {
    if (h < held.size() && held[h] == i) {
      ++h;
    } else {
      free.push_back(i);
    }
  }
  return free;
}

// The block of m at the rows and columns listed.
qelMyMatrix restrictedTo(const qelMyMatrix& m,
                         const std::vector<unsigned long>& at) {
  qelMyMatrix block(at.size(), at.size());
  for (unsigned long a = 0; a < at.size(); ++a) {
    for (unsigned long b = 0; b < at.size(); ++b) {
      block.rowPtr[a][b] = m.rowPtr[at[a]][at[b]];
    }
  }
  return block;
}

// Writes into m (of any order above the rows listed) zeros holding the
// block at the rows and columns listed: in place, since m can be the
// bordered matrix, many times the block's size.
void embedInto(const qelMyMatrix& block, const std::vector<unsigned long>& at,
               qelMyMatrix& m) {
  for (unsigned long i = 0; i < m.nRows; ++i) {
    std::fill(m.rowPtr[i], m.rowPtr[i] + m.nCols, 0.0);
  }
  for (unsigned long a = 0; a < at.size(); ++a) {
    for (unsigned long b = 0; b < at.size(); ++b) {
      m.rowPtr[at[a]][at[b]] = block.rowPtr[a][b];
    }
  }
}

// The gradients over the free variables, in the scaled variables (A D);
// false when an entry is not finite.
bool scaledGradients(const std::vector<trVector>& gradients,
                     const std::vector<unsigned long>& free,
                     const qelVariables& scales,
                     std::vector<qelVariables>* rows) {
  for (const trVector& g : gradients) {
    qelVariables row(free.size());
    for (unsigned long a = 0; a < free.size(); ++a) {
      row[a] = g[free[a]] * scales[a];
      if (!std::isfinite(row[a])) return false;
    }
    rows->push_back(row);
  }
  return true;
}

// The singular directions v of the projected Hessian as directions of the
// estimation vector: D Z v (Z given by its rows zt, or none), of length 1,
// with zeros at the held variables.
qelSingularVectors overTheVariables(const qelSingularVectors& reduced,
                                    const qelMyMatrix* zt,
                                    const qelVariables& scales,
                                    const std::vector<unsigned long>& free,
                                    unsigned long n) {
  qelSingularVectors directions;
  for (const auto& entry : reduced) {
    qelVariables v = entry.second;
    if (zt != NULL) {
      v.assign(free.size(), 0.0);
      for (unsigned long a = 0; a < zt->nRows; ++a) {
        for (unsigned long b = 0; b < zt->nCols; ++b) {
          v[b] += entry.second[a] * zt->rowPtr[a][b];
        }
      }
    }
    directions.insert(std::make_pair(entry.first, v));
  }
  qelSingularVectors result;
  for (const auto& entry : qelUnscaleDirections(directions, scales)) {
    qelVariables full(n, 0.0);
    for (unsigned long a = 0; a < free.size(); ++a) {
      full[free[a]] = entry.second[a];
    }
    result.insert(std::make_pair(entry.first, full));
  }
  return result;
}

// The free variables (by their index) whose component reaches
// gevSingularValueThreshold in one of the singular directions listed (the
// columns of v), each over the free variables as Z v (zt holding the rows
// of Z', or none) in the equilibrated units, of length 1; in increasing
// order.
std::vector<unsigned long> variablesAlong(const qelMyMatrix& v,
                                          const std::vector<unsigned long>& at,
                                          const qelMyMatrix* zt,
                                          const std::vector<unsigned long>& free) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  std::vector<bool> along(free.size(), false);
  for (unsigned long m : at) {
    for (unsigned long a = 0; a < free.size(); ++a) {
      qelReal component = 0.0;
      if (zt == NULL) {
        component = v.rowPtr[a][m];
      } else {
        for (unsigned long r = 0; r < zt->nRows; ++r) {
          component += v.rowPtr[r][m] * zt->rowPtr[r][a];
        }
      }
      if (!(std::fabs(component) < threshold)) along[a] = true;
    }
  }
  std::vector<unsigned long> variables;
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (along[a]) variables.push_back(free[a]);
  }
  return variables;
}

// V diag(1 / w) U' over the singular values that are not listed: the
// inverse of the decomposed matrix on the directions that the listed ones
// leave.
qelMyMatrix pseudoInverse(const qelSvd& svd,
                          const std::vector<unsigned long>& without) {
  const qelMyMatrix& u = *svd.getU();
  const qelMyMatrix& v = *svd.getV();
  const qelVariables& w = *svd.getSingularValues();
  qelVariables reciprocal(w.size(), 0.0);
  for (unsigned long m = 0; m < w.size(); ++m) {
    if (!std::binary_search(without.begin(), without.end(), m)) {
      reciprocal[m] = 1.0 / w[m];
    }
  }
  qelMyMatrix inverse(v.nRows, u.nRows);
  for (unsigned long i = 0; i < v.nRows; ++i) {
    for (unsigned long j = 0; j < u.nRows; ++j) {
      qelReal sum = 0.0;
      for (unsigned long m = 0; m < w.size(); ++m) {
        sum += v.rowPtr[i][m] * reciprocal[m] * u.rowPtr[j][m];
      }
      inverse.rowPtr[i][j] = sum;
    }
  }
  return inverse;
}

// Zeros in the rows and columns of the variables listed. The inverse on
// the directions that the data determine gives the variance of every
// combination of the estimates that they determine, whichever inverse of
// the singular matrix it is, and the same sandwich (the scores have no
// component along the others): the figures of the other variables are
// those of any of them, and are taken before the rows are cleared.
void clearVariables(const std::vector<unsigned long>& at, qelMyMatrix& m) {
  for (unsigned long i : at) {
    for (unsigned long j = 0; j < m.nRows && i < m.nCols; ++j) {
      m.rowPtr[j][i] = 0.0;
    }
    if (i < m.nRows) std::fill(m.rowPtr[i], m.rowPtr[i] + m.nCols, 0.0);
  }
}

// The unit direction of each variable listed, with the singular value 0,
// into the directions; their names.
std::vector<qelString> addUnitDirections(const std::vector<unsigned long>& at,
                                         unsigned long n,
                                         qelSingularVectors* eigenVectors) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    qelVariables direction(n, 0.0);
    direction[i] = 1.0;
    eigenVectors->insert(std::make_pair(0.0, direction));
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  return names;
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
  optimalityMeasure = -1.0;
  steepestVariable = n;
  steepestUnit = 1.0;
  activeAtSolution = 0;
  notIdentified.clear();
  notMaximumAlong.clear();
  undetermined.clear();
  hessianAsymmetry.reset();
  const qelString hessName = qelFileNames::the()->getHessFile();
  std::ofstream hessFile(hessName.c_str());
  if (!hessFile) {
    WARNING("Cannot open file " << hessName
                                << ": the BHHH and Hessian matrices are not "
                                   "written");
  }
  trHessian hessian(n);
  trHessian bhhhMatrix(n);
  trVector gradient(n, 0.0);
  trVector bhhhDiagonal;
  qelReal value = 0.0;
  const bool derived = computeDerivativeMatrices(
      x, robustVarCovar != NULL, hessian, bhhhMatrix, &gradient, &value,
      &bhhhDiagonal, hessFile ? &hessFile : NULL, err);
  // A write that failed (a full disk) is said as a failed opening is.
  if (hessFile.is_open()) {
    qelCloseDebugFile(hessFile, hessName, "BHHH and Hessian matrices");
  }
  if (!derived) {
    return qelFALSE;
  }
  if (!addConstraintHessians(x, hessian, err)) return qelFALSE;
  ActiveSet active;
  if (!findActiveSet(x, gradient, value, bhhhDiagonal, varCovar, &active,
                     err)) {
    return qelFALSE;
  }
  const qelBoolean ok =
      invertProjectedHessian(varCovar, robustVarCovar, bhhhMatrix, active,
                             eigenVectors, smallestSingularValue, err);
  // Whatever became of the matrix of the others, these are not identified.
  if (err == NULL) {
    reportNotIdentified(active.notIdentified, active.rising, eigenVectors,
                        smallestSingularValue);
    reportNotMaximumAlong();
  }
  return ok;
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
  const bool robustKept = ok && robust != nullptr && isRobustMatrixKept();
  result->isSmallestSingularValueAvailable = hasSingularValues();
  result->notIdentified = getNotIdentified();
  result->adoptVarCovar(ok ? std::move(varCovar) : nullptr, ok);
  result->adoptRobustVarCovar(robustKept ? std::move(robust) : nullptr,
                              robustKept);
  return ok;
}

// The objective is evaluated at x first, so that a Hessian or a BHHH
// matrix kept from the last gradient evaluation belongs to x; its gradient
// there is the one the active set is decided with. The BHHH matrix (the
// sum of w g g', which grows as the weights like the Hessian) is the one
// written and the one that stands for the Hessian; `bhhh` receives, for
// the robust matrix, the robust BHHH matrix (the sum of w^2 g g') that the
// sandwich takes. The diagonal of the BHHH matrix goes to bhhhDiagonal for
// the identification tests: when it is computed anyway, or when the
// objective kept it from that evaluation (no pass of its own); empty
// otherwise.
bool qelMaxLikeProblem::computeDerivativeMatrices(trVector* x, bool robust,
                                                  trHessian& hessian,
                                                  trHessian& bhhh,
                                                  trVector* gradient,
                                                  qelReal* value,
                                                  trVector* bhhhDiagonal,
                                                  std::ostream* hessFile,
                                                  qelError*& err) {
  const bool fromBhhh = qelParameters::the()->getgevVarCovarFromBHHH() != 0;
  qelBoolean success = qelTRUE;
  *value = objective->getFunctionAndGradient(x, gradient, &success, err);
  if (err != NULL) return reportError(err);
  if (!success) {
    const char* text = (robust || fromBhhh)
                           ? bhhhFailure
                           : "Unsuccessful evaluation of the objective "
                             "function.  Unable to compute var-covar matrix";
    WARNING(text);
    return false;
  }
  bhhhDiagonal->clear();
  if (robust || fromBhhh) {
    trHessian* b = objective->getCheapHessian(x, bhhh, &success, err);
    if (err != NULL) return reportError(err);
    if (b != NULL) writeSection(hessFile, "BHHH", bhhh);
    if (b == NULL || !success) {
      WARNING(bhhhFailure);
      return false;
    }
    if (!diagonalOf(bhhh, bhhhDiagonal, err)) return reportError(err);
  } else if (objective->isCheapHessianKept()) {
    // Only its diagonal is read: it is not written.
    trHessian* b = objective->getCheapHessian(x, bhhh, &success, err);
    if (err != NULL) return reportError(err);
    if (b != NULL && success && !diagonalOf(bhhh, bhhhDiagonal, err)) {
      return reportError(err);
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
  trHessian* h = hessianOf(objective, x, hessian, 1.0, &success, err);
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

trHessian* qelMaxLikeProblem::hessianOf(trFunction* f, trVector* x,
                                        trHessian& hessian, qelReal weight,
                                        qelBoolean* success, qelError*& err) {
  if (!f->isHessianFromFiniteDifferences()) {
    return f->computeHessian(x, hessian, success, err);
  }
  // The differences in each variable's own scale: the computation of
  // f's computeHessian, which steps by max(|x_i|, 1) sqrt(eps) otherwise.
  trFinDiffHessian differences(*f, variableScales);
  trHessian* h = differences.compute(x, hessian, success, err);
  const qelMyMatrix& a = differences.asymmetry();
  if (h == NULL || a.nRows == 0 || weight == 0.0) return h;
  if (hessianAsymmetry == nullptr || hessianAsymmetry->nRows != a.nRows) {
    hessianAsymmetry.reset(new qelMyMatrix(a.nRows, a.nCols));
  }
  for (unsigned long i = 0; i < a.nRows; ++i) {
    for (unsigned long j = 0; j < a.nCols; ++j) {
      hessianAsymmetry->rowPtr[i][j] += weight * a.rowPtr[i][j];
    }
  }
  return h;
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
      trHessian* h =
          hessianOf(c, x, constraintHessian, lambda[i], &success, err);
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

bool qelMaxLikeProblem::findActiveSet(trVector* xp, const trVector& gradient,
                                      qelReal value,
                                      const trVector& bhhhDiagonal,
                                      qelMyMatrix* varCovar,
                                      ActiveSet* active, qelError*& err) {
  const trVector& x = *xp;
  // Beyond this gap a point is not feasible.
  const qelReal tau = qelSQRT_EPSILON;
  const unsigned long n = nVariables();
  const unsigned long N = getSizeOfVarCovar();
  const bool bordered = varCovar->nRows == N && varCovar->nCols == N;
  const bool estimates = varCovar->nRows == n && varCovar->nCols == n;
  if (!bordered && !estimates) {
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
  trVector lower(n, 0.0);
  trVector upper(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    lower[i] = bounds->getLower(i, err);
    if (err != NULL) return false;
    upper[i] = bounds->getUpper(i, err);
    if (err != NULL) return false;
  }
  // The variables measured in their standard errors with the others held,
  // as the equilibration of the variance-covariance computation measures
  // them; a variable with which the function does not change has no such
  // unit and is measured in its reach, so that its infinite standard error
  // does not turn every constraint through it into a constraint on it
  // alone.
  // With gevVarCovarFromBHHH the Hessian is the BHHH matrix, whatever the
  // objective computes.
  const bool finiteDifferences =
      qelParameters::the()->getgevVarCovarFromBHHH() == 0 &&
      objective->isHessianFromFiniteDifferences();
  const qelVanishingCurvature vanishing(*lagrangianHessian, gradient, x,
                                        lower, upper, value, bhhhDiagonal,
                                        finiteDifferences, variableScales);
  std::vector<unsigned long> flat = vanishing.withoutCurvature();
  std::vector<unsigned long> constant = vanishing.notIdentified();
  std::vector<unsigned long> risen;
  if (!probeRoundingVariables(x, lower, upper, value, gradient, bhhhDiagonal,
                              vanishing.undecided(), &flat, &constant, &risen,
                              err)) {
    return false;
  }
  qelVariables units(n, 1.0);
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    if (k < flat.size() && flat[k] == i) {
      units[i] = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
      ++k;
    } else {
      units[i] = 1.0 / std::sqrt(std::fabs(lagrangianHessian->rowPtr[i][i]));
    }
  }
  qelActiveSetAtSolution selection(gradient, units);

  for (unsigned long i = 0; i < n; ++i) {
    const qelReal l = lower[i];
    const qelReal u = upper[i];
    const qelReal lowerGap = x[i] - l;
    const qelReal upperGap = u - x[i];
    if (lowerGap < -tau) {
      std::stringstream str;
      str << "x(" << i << ")=" << x[i] << " less then lower bound " << l
          << outsideBoundHint(i, "below its lower", l);
      return fail(str.str(), err);
    }
    if (upperGap < -tau) {
      std::stringstream str;
      str << "x(" << i << ")=" << x[i] << " greater then upper bound " << u
          << outsideBoundHint(i, "above its upper", u);
      return fail(str.str(), err);
    }
    selection.addBounds(i, x[i], l, u);
  }

  for (unsigned long j = 0; j < nLinearEq(); ++j) {
    std::pair<trVector, qelReal> c = getLinEquality(j, err);
    if (err != NULL) return reportError(err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear equality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    active->gradients.push_back(c.first);
    selection.addEquality(c.first);
  }

  // Linear inequalities c'x <= d, then nonlinear ones h(x) <= 0.
  std::vector<trVector> inequalities;
  for (unsigned long j = 0; j < nLinearIneq(); ++j) {
    std::pair<trVector, qelReal> c = getLinInequality(j, err);
    if (err != NULL) return reportError(err);
    if (c.first.size() != n) {
      std::stringstream str;
      str << "Linear inequality " << j << " has " << c.first.size()
          << " coefficients and not " << n;
      return fail(str.str(), err);
    }
    qelReal cx = 0.0;
    qelReal sides = std::fabs(c.second);
    for (unsigned long i = 0; i < n; ++i) {
      cx += c.first[i] * x[i];
      sides += std::fabs(c.first[i] * x[i]);
    }
    const qelReal gap = c.second - cx;
    if (gap < -tau) {
      std::stringstream str;
      str << "c'x = " << cx << " should be less than d = " << c.second;
      return fail(str.str(), err);
    }
    inequalities.push_back(c.first);
    selection.addInequality(c.first, gap, sides);
  }

  const char* gradientFailure = "Error in constraint gradient computation";
  // The gradient of constraint c at x, n entries at least.
  auto gradientOf = [&](trFunction* c, trVector* g) -> bool {
    if (err != NULL) return reportError(err);
    if (c == NULL) {
      err = new qelErrNullPointer("trFunction");
      return reportError(err);
    }
    g->assign(x.size(), 0.0);
    qelBoolean success = qelTRUE;
    c->getGradient(xp, g, &success, err);
    if (err != NULL) return reportError(err);
    if (!success) return fail(gradientFailure, err);
    if (g->size() < n) {
      std::stringstream str;
      str << "The gradient of a nonlinear constraint has " << g->size()
          << " entries and not " << n;
      return fail(str.str(), err);
    }
    g->resize(n);
    return true;
  };
  for (unsigned long j = 0; j < nNonLinearEq(); ++j) {
    trFunction* c = getNonLinEquality(j, err);
    trVector g;
    if (!gradientOf(c, &g)) return false;
    active->gradients.push_back(g);
    selection.addEquality(g);
  }
  for (unsigned long j = 0; j < nNonLinearIneq(); ++j) {
    trFunction* c = getNonLinInequality(j, err);
    trVector g;
    if (!gradientOf(c, &g)) return false;
    qelBoolean success = qelTRUE;
    const qelReal h = c->getFunction(xp, &success, err);
    if (err != NULL) return reportError(err);
    if (!success) return fail(gradientFailure, err);
    if (h > tau) {
      std::stringstream str;
      str << "h(x) = " << h << " and should be negative";
      return fail(str.str(), err);
    }
    qelReal sides = std::fabs(h);
    for (unsigned long i = 0; i < n; ++i) sides += std::fabs(g[i] * x[i]);
    inequalities.push_back(g);
    selection.addInequality(g, -h, sides);
  }

  selection.decide();
  active->value = value;
  active->projected = selection.getProjectedGradient();
  active->held = selection.getHeld();
  const auto isHeld = [&](unsigned long i) {
    return std::binary_search(active->held.begin(), active->held.end(), i);
  };
  // A variable with which the function does not change, that no bound
  // holds, is not identified.
  for (unsigned long i : constant) {
    if (!isHeld(i)) active->notIdentified.push_back(i);
  }
  // Nor is one along which the log-likelihood keeps rising: among the
  // other free variables, but those that curve upward.
  std::vector<unsigned long> candidates;
  for (unsigned long i = 0, k = 0; i < n; ++i) {
    const bool withoutCurvature = k < flat.size() && flat[k] == i;
    if (withoutCurvature) ++k;
    if (isHeld(i) ||
        std::binary_search(active->notIdentified.begin(),
                           active->notIdentified.end(), i) ||
        std::binary_search(risen.begin(), risen.end(), i)) {
      continue;
    }
    if (withoutCurvature || lagrangianHessian->rowPtr[i][i] > 0.0) {
      candidates.push_back(i);
    }
  }
  const qelUnattainedMaximum rising(units, selection.getLagrangianGradient(),
                                    bhhhDiagonal, candidates, x);
  active->rising = rising.variables();
  for (unsigned long i : risen) {
    if (!isHeld(i)) active->rising.push_back(i);
  }
  std::sort(active->rising.begin(), active->rising.end());
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    if (selection.isInequalityActive(k)) {
      active->gradients.push_back(inequalities[k]);
    }
  }
  activeAtSolution = selection.getActiveCount();
  optimalityMeasure = selection.getOptimalityMeasure();
  steepestVariable = selection.getSteepestVariable();
  steepestUnit = selection.getScale(steepestVariable);
  DEBUG_MESSAGE("Active constraints at the solution: "
                << activeAtSolution << " (" << active->held.size()
                << " variables held at a bound); the projected gradient "
                   "per standard error: "
                << optimalityMeasure);
  return true;
}

// The rounding that the curvature or the scores of a variable are made of
// says nothing of why; one evaluation with the variable moved across its
// box does (qelProbeAlongVariable), for the variables that need it:
// - those whose finite-difference curvature may be the rounding of their
//   gradient (`undecided`), moved across their reach: unchanged, they have
//   no curvature and are not identified;
// - those without curvature or gradient whose scores are unknown, all 0,
//   or far below the rounding of the terms they are made of, and do not
//   cancel (their sum at least their spread), moved back toward 0: lower
//   there, the log-likelihood rose along them to where the optimiser
//   stopped, and they go from `constant` to `risen`.
// Every list stays in increasing order.
bool qelMaxLikeProblem::probeRoundingVariables(
    const trVector& x, const trVector& lower, const trVector& upper,
    qelReal value, const trVector& gradient, const trVector& bhhhDiagonal,
    const std::vector<unsigned long>& undecided,
    std::vector<unsigned long>* flat, std::vector<unsigned long>* constant,
    std::vector<unsigned long>* risen, qelError*& err) {
  using Finding = qelProbeAlongVariable::Finding;
  const auto probe = [&](unsigned long i, qelReal to) {
    const Finding found =
        qelProbeAlongVariable::probe(*objective, x, i, to, value, err);
    DEBUG_MESSAGE("The function with variable " << i << " moved across its "
                                                   "box: "
                  << static_cast<int>(found));
    return found;
  };
  const auto insert = [](std::vector<unsigned long>* v, unsigned long i) {
    v->insert(std::lower_bound(v->begin(), v->end(), i), i);
  };
  for (unsigned long i : undecided) {
    const Finding found =
        probe(i, qelProbeAlongVariable::across(x[i], lower[i], upper[i]));
    if (err != NULL) return reportError(err);
    if (found == Finding::Unchanged) {
      insert(flat, i);
      insert(constant, i);
    } else if (found == Finding::Risen) {
      insert(flat, i);
      insert(risen, i);
    }
  }
  std::vector<unsigned long> keep;
  for (unsigned long i : *constant) {
    // Scores of the size of the rounding of the terms they are made of
    // (a first-order change over the reach of a few roundings of 1) are
    // those of a variable that the log-likelihood does not see; those far
    // below it, or all 0, may be what is left of probabilities that round
    // to 0 and 1.
    const qelReal b = (i < bhhhDiagonal.size()) ? bhhhDiagonal[i] : -1.0;
    const qelReal r = qelVanishingCurvature::reach(x[i], lower[i], upper[i]);
    const bool rounding = b > 0.0 && !(std::sqrt(b) * r < qelEPSILON);
    const bool cancel = b > 0.0 && std::fabs(gradient[i]) < std::sqrt(b);
    if (!rounding && !cancel &&
        !std::binary_search(undecided.begin(), undecided.end(), i) &&
        probe(i, qelProbeAlongVariable::toward(x[i], lower[i], upper[i])) ==
            Finding::Risen) {
      insert(risen, i);
      continue;
    }
    if (err != NULL) return reportError(err);
    keep.push_back(i);
  }
  *constant = keep;
  return true;
}

// The inverse of the Hessian over the free variables, D Z (Z' D H D Z)^-1
// Z' D (Z = I without an active constraint), in the variables' units: the
// projected matrix and its decomposition are kept. Singular when a
// singular value is at or below gevSingularValueThreshold (the directions
// are then handed out); Failed after a message or an error; Empty when no
// direction is free.
qelMaxLikeProblem::Inversion qelMaxLikeProblem::invertOver(
    const std::vector<unsigned long>& free, const ActiveSet& active,
    bool judged, qelMyMatrix* freeInverse, qelSingularVectors* eigenVectors,
    qelReal* smallestSingularValue, qelError*& err) {
  const auto failedWith = [](qelError*& e) {
    reportError(e);
    return Inversion::Failed;
  };
  const unsigned long n = nVariables();
  undetermined.clear();
  nearlyFlat.clear();
  qelMyMatrix scaledHessian = restrictedTo(*lagrangianHessian, free);
  const qelVariables scales = qelSymmetricScales(scaledHessian);
  qelScaleSymmetrically(scaledHessian, scales);
  std::vector<qelVariables> gradients;
  if (!scaledGradients(active.gradients, free, scales, &gradients)) {
    WARNING(
        "The gradient of an active constraint is not finite: the "
        "variance-covariance matrix is not available");
    return Inversion::Failed;
  }
  // The free directions: the rows of zt, or every free variable.
  const bool constrained = !gradients.empty();
  qelMyMatrix zt;
  if (constrained) zt = qelNullSpaceBasis(gradients, free.size(), rankTolerance);
  // The decomposition borrows the matrix: it goes first.
  svd.reset();
  if (constrained) {
    // Z' (D H D) Z, zt holding the rows of Z'.
    const qelMyMatrix left = productOf(mult, zt, scaledHessian, zt.nRows,
                                       scaledHessian.nCols, err);
    if (err != NULL) return failedWith(err);
    projectedHessian.reset(new qelMyMatrix(
        productOf(multABTransp, left, zt, zt.nRows, zt.nRows, err)));
    if (err != NULL) return failedWith(err);
  } else {
    projectedHessian.reset(new qelMyMatrix(std::move(scaledHessian)));
  }
  const unsigned long k = projectedHessian->nRows;
  DEBUG_MESSAGE("... Inverse the projected hessian [" << k << "x" << k
                                                      << "]");
  if (k == 0) {
    // Every variable is held or pinned by the constraints: nothing varies
    // and there is nothing to identify.
    DEBUG_MESSAGE("No free direction: the variance-covariance matrix is 0");
    eigenVectors->clear();
    return Inversion::Empty;
  }

  roundingFloor = floorOfRounding(*projectedHessian, free, scales,
                                  active.value);
  svd.reset(new qelSvd(projectedHessian.get()));
  DEBUG_MESSAGE("... Compute the singular value decomposition");
  svd->computeSvd(err);
  if (err != NULL) {
    WARNING(err->describe());
    return Inversion::Failed;
  }
  qelMyMatrix* reducedInverse = svd->computeInverse();
  if (reducedInverse == NULL) {
    DEBUG_MESSAGE("Unable to compute the SVD");
    return Inversion::Failed;
  }
  *eigenVectors =
      overTheVariables(svd->getEigenVectorsOfZeroEigenValues(),
                       constrained ? &zt : NULL, scales, free, n);
  *smallestSingularValue = svd->getSmallestSingularValue();
  DEBUG_MESSAGE("*******************************");
  DEBUG_MESSAGE("There are " << eigenVectors->size()
                             << " zeros singular values");
  DEBUG_MESSAGE("*******************************");
  // The singular directions within the rounding of the Hessian: the data
  // do not determine them. The others, however near 0, they do.
  const qelVariables& w = *svd->getSingularValues();
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  std::vector<unsigned long> lost;
  std::vector<unsigned long> singular;
  for (unsigned long m = 0; m < w.size(); ++m) {
    if (!(std::fabs(w[m]) > roundingFloor)) lost.push_back(m);
    if (!(std::fabs(w[m]) > threshold)) singular.push_back(m);
  }
  nearlyFlat = variablesAlong(*svd->getV(), singular,
                              constrained ? &zt : NULL, free);
  qelMyMatrix kept;
  if (!lost.empty()) {
    // Identification is judged at a maximum only.
    if (!judged) return Inversion::Singular;
    undetermined = variablesAlong(*svd->getV(), lost,
                                  constrained ? &zt : NULL, free);
    // Nothing left to give a figure to.
    if (undetermined.size() == free.size()) {
      undetermined.clear();
      return Inversion::Singular;
    }
    kept = pseudoInverse(*svd, lost);
    reducedInverse = &kept;
  }
  // D Z (Z' D H D Z)^-1 Z' D over the free variables.
  *freeInverse = *reducedInverse;
  if (constrained) {
    const qelMyMatrix right =
        productOf(mult, *reducedInverse, zt, zt.nRows, zt.nCols, err);
    if (err != NULL) return failedWith(err);
    *freeInverse =
        productOf(multATranspB, zt, right, zt.nCols, zt.nCols, err);
    if (err != NULL) return failedWith(err);
  }
  qelScaleSymmetrically(*freeInverse, scales);
  return Inversion::Done;
}

qelReal qelMaxLikeProblem::floorOfRounding(const qelMyMatrix& projected,
                                           const std::vector<unsigned long>& free,
                                           const qelVariables& scales,
                                           qelReal value) const {
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < projected.nRows; ++i) {
    for (unsigned long j = 0; j < projected.nCols; ++j) {
      squares += projected.rowPtr[i][j] * projected.rowPtr[i][j];
    }
  }
  const qelReal observations =
      std::sqrt(std::isfinite(value) ? std::max(1.0, std::fabs(value)) : 1.0);
  qelReal noise = qelEPSILON * observations * std::sqrt(squares);
  if (hessianAsymmetry != nullptr && lagrangianHessian != nullptr &&
      hessianAsymmetry->nRows == lagrangianHessian->nRows) {
    qelReal asymmetry = 0.0;
    for (unsigned long a = 0; a < free.size(); ++a) {
      for (unsigned long b = 0; b < free.size(); ++b) {
        const qelReal e = hessianAsymmetry->rowPtr[free[a]][free[b]] *
                          scales[a] * scales[b];
        asymmetry += e * e;
      }
    }
    noise += std::sqrt(asymmetry);
  }
  return std::isfinite(noise) ? determinedTo * noise : 0.0;
}

qelBoolean qelMaxLikeProblem::invertProjectedHessian(
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar, const trHessian& bhhh,
    const ActiveSet& active, qelSingularVectors* eigenVectors,
    qelReal* smallestSingularValue, qelError*& err) {
  const unsigned long n = nVariables();
  // The variables that are not identified leave the model as the held
  // ones do: the others get the matrix of the model without them.
  std::vector<unsigned long> out = active.held;
  out.insert(out.end(), active.notIdentified.begin(),
             active.notIdentified.end());
  out.insert(out.end(), active.rising.begin(), active.rising.end());
  std::sort(out.begin(), out.end());
  // So do those along which the log-likelihood curves upward: the point is
  // not a maximum along them, and a negative variance is no standard
  // error. They are taken out one at a time, the most negative variance
  // first, until every variance left is positive or nothing but rounding
  // (a variable that the active constraints pin has a variance of 0).
  std::vector<unsigned long> upward;
  std::vector<unsigned long> free;
  qelMyMatrix freeInverse;
  for (;;) {
    std::vector<unsigned long> left = out;
    left.insert(left.end(), upward.begin(), upward.end());
    std::sort(left.begin(), left.end());
    free = complementOf(left, n);
    const Inversion outcome =
        invertOver(free, active, isMaximumSoFar(upward), &freeInverse,
                   eigenVectors, smallestSingularValue, err);
    if (outcome == Inversion::Failed) return qelFALSE;
    if (outcome == Inversion::Singular) {
      notMaximumAlong = upward;
      std::sort(notMaximumAlong.begin(), notMaximumAlong.end());
      reportSingular(*smallestSingularValue, eigenVectors);
      return qelFALSE;
    }
    if (outcome == Inversion::Empty) {
      notMaximumAlong = upward;
      std::sort(notMaximumAlong.begin(), notMaximumAlong.end());
      embedInto(qelMyMatrix(), {}, *varCovar);
      if (robustVarCovar != NULL) embedInto(qelMyMatrix(), {}, *robustVarCovar);
      return qelTRUE;
    }
    if (!allFinite(freeInverse)) {
      notMaximumAlong = upward;
      std::sort(notMaximumAlong.begin(), notMaximumAlong.end());
      GENERAL_MESSAGE(
          "The inverse of the equilibrated Hessian is not finite: the "
          "variance-covariance matrix is not available");
      return qelFALSE;
    }
    // The most negative variance, in the variable's standard error with
    // the others held (in which a variance of the model is at least 1 for
    // a free direction and 0 for a pinned one).
    unsigned long worst = free.size();
    qelReal lowest = -negligibleVariance;
    for (unsigned long a = 0; a < free.size(); ++a) {
      const qelReal h = std::fabs(lagrangianHessian->rowPtr[free[a]][free[a]]);
      const qelReal v = freeInverse.rowPtr[a][a] * ((h > 0.0) ? h : 1.0);
      if (v < lowest) {
        worst = a;
        lowest = v;
      }
    }
    if (worst == free.size()) break;
    upward.push_back(free[worst]);
  }
  notMaximumAlong = upward;
  std::sort(notMaximumAlong.begin(), notMaximumAlong.end());
  reportNearlyFlat(*smallestSingularValue, *eigenVectors);
  measureInStandardErrors(free, freeInverse, active.projected);
  DEBUG_MESSAGE(
      "... Compute the robust var covar using the \"sandwich\" estimator");
  if (robustVarCovar != NULL) {
    const qelMyMatrix B = bhhh.getMatrixForLinAlgPackage(err);
    if (err != NULL) {
      WARNING(err->describe());
      return qelFALSE;
    }
    // V has exact zeros in the rows and columns of the held variables, and
    // so has V B V; with every variable free it is the free block itself.
    qelMyMatrix heldZeros;
    if (free.size() != n) {
      heldZeros = qelMyMatrix(n, n);
      embedInto(freeInverse, free, heldZeros);
    }
    const qelMyMatrix& V = (free.size() != n) ? heldZeros : freeInverse;
    const qelMyMatrix BV = productOf(mult, B, V, n, n, err);
    if (err != NULL) return reportError(err);
    *robustVarCovar = productOf(mult, V, BV, n, n, err);
    if (err != NULL) return reportError(err);
    clearVariables(undetermined, *robustVarCovar);
  }
  embedInto(freeInverse, free, *varCovar);
  clearVariables(undetermined, *varCovar);
  DEBUG_MESSAGE("... Done.");
  return qelTRUE;
}

// The gradient was measured in each variable's standard error with the
// others held, 1 / sqrt(H_ii); once the inverse V is formed, the step to
// the maximum of the quadratic model, V p, measured in V's own metric,
// sqrt(p' V p), says how many standard errors of the estimates the point
// lies from it, wherever they are correlated (for uncorrelated estimates
// the two are one). On a ridge (two attributes that differ by 1e-3 of
// their spread) the first is tiny and the second is not: the point is
// measured in whichever reads more.
void qelMaxLikeProblem::measureInStandardErrors(
    const std::vector<unsigned long>& free, const qelMyMatrix& inverse,
    const trVector& projected) {
  trVector p(free.size(), 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (free[a] < projected.size()) p[a] = projected[free[a]];
  }
  qelReal quadratic = 0.0;
  for (unsigned long a = 0; a < free.size(); ++a) {
    for (unsigned long b = 0; b < free.size(); ++b) {
      quadratic += p[a] * inverse.rowPtr[a][b] * p[b];
    }
  }
  if (!std::isfinite(quadratic)) return;
  const qelReal read = std::sqrt(std::max(0.0, quadratic));
  if (read > optimalityMeasure) {
    DEBUG_MESSAGE("The projected gradient in the metric of the inverse: "
                  << read);
    optimalityMeasure = read;
  }
}

bool qelMaxLikeProblem::isMaximumSoFar(
    const std::vector<unsigned long>& upward) const {
  return optimalityMeasure <= qelOptimalityTolerance && upward.empty();
}

void qelMaxLikeProblem::reportSingular(qelReal smallest,
                                       qelSingularVectors* eigenVectors) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  if (isMaximumSoFar(notMaximumAlong)) {
    GENERAL_MESSAGE(
        "The model is not identified: the smallest singular value of the "
        "equilibrated Hessian, "
        << smallest << ", is at most gevSingularValueThreshold = "
        << threshold << ": the variance-covariance matrix is not available");
    return;
  }
  // Identification is judged at a maximum: elsewhere a singular Hessian
  // says where the optimiser stopped, not what the data determine.
  eigenVectors->clear();
  GENERAL_MESSAGE(
      "The equilibrated Hessian is singular at this point, which is not a "
      "maximum (its smallest singular value, "
      << smallest << ", is at most gevSingularValueThreshold = " << threshold
      << "): the variance-covariance matrix is not available");
}

void qelMaxLikeProblem::reportNearlyFlat(
    qelReal smallest, const qelSingularVectors& directions) const {
  if (directions.empty()) return;
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  const bool undeterminedOnes = !undetermined.empty();
  std::vector<qelString> names;
  for (unsigned long i : undeterminedOnes ? undetermined : nearlyFlat) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  const bool one = (names.size() == 1);
  if (undeterminedOnes) {
    GENERAL_MESSAGE(
        "The model is not identified: the smallest singular value of the "
        "equilibrated Hessian, "
        << smallest << ", is at most gevSingularValueThreshold = " << threshold
        << " and at most " << roundingFloor
        << ", where the rounding of that Hessian moves it by 2% or more: the "
           "log-likelihood does not determine the combination of "
        << joinNames(names) << " that the report lists. "
        << (one ? "Its standard error is" : "Their standard errors are")
        << " not available; those of the other parameters are the ones of "
           "the model with that combination held");
    return;
  }
  GENERAL_MESSAGE(
      "The smallest singular value of the equilibrated Hessian, "
      << smallest << ", is at most gevSingularValueThreshold = " << threshold
      << ": the log-likelihood is almost flat along the combination of "
      << joinNames(names)
      << " that the report lists, which the data determine nonetheless: it "
         "lies beyond "
      << roundingFloor
      << ", where the rounding of that Hessian would move it by 2%. The "
         "standard errors are those of its inverse, large along that "
         "combination");
}

void qelMaxLikeProblem::reportNotIdentified(
    const std::vector<unsigned long>& flat,
    const std::vector<unsigned long>& rising,
    qelSingularVectors* eigenVectors, qelReal* smallestSingularValue) {
  notIdentified = flat;
  notIdentified.insert(notIdentified.end(), rising.begin(), rising.end());
  notIdentified.insert(notIdentified.end(), undetermined.begin(),
                       undetermined.end());
  std::sort(notIdentified.begin(), notIdentified.end());
  if (flat.empty() && rising.empty()) return;
  // Each is a direction of its own along which the log-likelihood is flat
  // or nearly so: the reports list them with the singular directions.
  const unsigned long n = nVariables();
  *smallestSingularValue = 0.0;
  // "Not identified: ", the names, why (with "it" or "them"), and what
  // becomes of the standard errors.
  const auto say = [&](const std::vector<unsigned long>& at,
                       const std::function<qelString(bool)>& why) {
    if (at.empty()) return;
    const std::vector<qelString> names = addUnitDirections(at, n, eigenVectors);
    const bool one = (at.size() == 1);
    GENERAL_MESSAGE("Not identified: "
                    << joinNames(names) << ". " << why(one) << " "
                    << (one ? "Its standard error is"
                            : "Their standard errors are")
                    << " not available; those of the other parameters are "
                       "the ones of the model without "
                    << (one ? "it" : "them"));
  };
  say(flat, [](bool one) {
    return qelString("The log-likelihood does not change with ") +
           (one ? "it" : "them") +
           " at the solution (no curvature within its rounding, as for the "
           "coefficients of a latent class of probability 0, the "
           "coefficient of a nest of one alternative or a constant added to "
           "every utility).";
  });
  say(rising, [](bool one) {
    return qelString("The log-likelihood keeps rising along ") +
           (one ? "it" : "them") +
           " toward a bound or without end (as for the constant of an "
           "alternative that is never chosen, or the coefficient of an "
           "attribute that predicts the choice perfectly): " +
           (one ? "its maximum is" : "their maxima are") +
           " not attained, and " +
           (one ? "its estimate is" : "their estimates are") +
           " where the optimiser stopped.";
  });
}

void qelMaxLikeProblem::reportNotMaximumAlong() const {
  if (notMaximumAlong.empty()) return;
  std::vector<qelString> names;
  for (unsigned long i : notMaximumAlong) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  const bool one = (notMaximumAlong.size() == 1);
  GENERAL_MESSAGE("Not a maximum along "
                  << joinNames(names)
                  << ": the log-likelihood curves upward along "
                  << (one ? "it" : "them")
                  << " at the solution (the variance of "
                  << (one ? "its estimate" : "their estimates")
                  << " would be negative). "
                  << (one ? "Its standard error is" : "Their standard errors are")
                  << " not available; those of the other parameters are the "
                     "ones of the model with "
                  << (one ? "it" : "them") << " held at "
                  << (one ? "its value" : "their values"));
}
