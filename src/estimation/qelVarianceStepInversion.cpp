// The inversion of the variance-covariance step: the Hessian of the
// Lagrangian over the free variables, equilibrated and projected on the
// directions that the active constraints leave free, its singular value
// decomposition, what the data do not determine within the rounding of
// that Hessian (read along itself in qelVarianceStepFlatDirections.cpp),
// the inverse, the variables along which the point curves
// upward, the robust matrix and the measure of the point in the inverse's
// metric. The entry of the step is in qelVarianceStep.cpp.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelCorrelation.h"
#include "qelDisplay.h"
#include "qelSaddleCheck.h"
#include "qelStringUtils.h"
#include "qelModelSpec.h"
#include "qelVarianceStep.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelParameters.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"
#include "qelUpwardCurvature.h"
#include "qelVarCovarErrors.h"
#include "trFunction.h"
#include "trHessian.h"

using qelVarCovarErrors::reportError;

namespace {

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

}  // namespace


qelBoolean qelVarianceStep::invertProjectedHessian(
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar, const trHessian& bhhh,
    const ActiveSet& active, qelSingularVectors* eigenVectors,
    qelReal* smallestSingularValue, qelError*& err) {
  const unsigned long n = nVariables();
  const std::vector<unsigned long> out = active.leftOut();
  // So do those along which the log-likelihood curves upward: the point is
  // not a maximum along them, and a negative variance is no standard
  // error. They are taken out one at a time, the most negative variance
  // first, until every variance left is positive or nothing but rounding
  // (a variable that the active constraints pin has a variance of 0).
  std::vector<unsigned long> upward;
  std::vector<unsigned long> free;
  Inverse found;
  // What the inversion found is the step's, whatever became of it.
  const auto keep = [&](const Inverse& f) {
    if (f.decomposed) {
      *eigenVectors = f.directions;
      *smallestSingularValue = f.smallest;
    } else if (f.outcome == Inversion::Empty) {
      eigenVectors->clear();
    }
    inversion = f;
    inversion.matrix = qelMyMatrix();
    notMaximumAlong = upward;
    std::sort(notMaximumAlong.begin(), notMaximumAlong.end());
  };
  for (;;) {
    std::vector<unsigned long> left = out;
    left.insert(left.end(), upward.begin(), upward.end());
    std::sort(left.begin(), left.end());
    free = qelActiveSet::complementOf(left, n);
    const bool judged = isMaximumSoFar(upward);
    // The model without bounds, inverted for the free Newton step, is this
    // one when no bound, inequality or variable left it.
    const qelInverse* unbounded =
        judged ? freeStep.inverseAt(free, active) : nullptr;
    if (unbounded != nullptr) {
      if (freeStep.isTaken()) {
        DEBUG_MESSAGE("... The inverse of the model without bounds, as the "
                      "free Newton step found it");
      }
      found = *unbounded;
    } else if (const Inverse* kept = heldSearch.keptInverse(free, active, judged)) {
      DEBUG_MESSAGE("... The inverse of the held model, as its Newton step "
                    "found it");
      found = *kept;
    } else {
      found = hessianInversion.invertOver(free, active, judged, err);
    }
    keep(found);
    if (found.outcome == Inversion::Failed) return qelFALSE;
    if (found.outcome == Inversion::Singular) {
      reportSingular(*smallestSingularValue, eigenVectors);
      return qelFALSE;
    }
    if (found.outcome == Inversion::Empty) {
      embedInto(qelMyMatrix(), {}, *varCovar);
      if (robustVarCovar != NULL) embedInto(qelMyMatrix(), {}, *robustVarCovar);
      return qelTRUE;
    }
    if (!found.matrix.isFinite()) {
      GENERAL_MESSAGE(
          "The inverse of the equilibrated Hessian is not finite: the "
          "variance-covariance matrix is not available");
      return qelFALSE;
    }
    unsigned long worst = qelSaddleCheck::mostNegativeVariance(
        found.matrix, free, *lagrangianHessian);
    // A saddle whose inverse keeps every variance positive: the variable
    // that carries most of its most upward direction goes.
    const bool saddle = worst == free.size() && !found.saddles.empty();
    if (saddle) {
      worst = qelUpwardCurvature::heldAlong(found.saddles.front(), free);
    }
    if (worst == free.size()) break;
    // What the first variable taken out shows: the combinations along
    // which the matrix curves upward, and the rise along the most upward.
    if (upward.empty()) {
      upwardCombinations = found.upward;
      if (!qelSaddleCheck::findingAlong(found, saddle, active, lagrangian,
                                        &upwardFinding, err)) {
        return reportError(err);
      }
    }
    upward.push_back(free[worst]);
  }
  const qelMyMatrix& freeInverse = found.matrix;
  measureInStandardErrors(free, freeInverse, active.projected);
  const std::vector<unsigned long>& undetermined = inversion.undetermined;
  const std::vector<unsigned long> withheld = getWithheld();
  DEBUG_MESSAGE(
      "... Compute the robust var covar using the \"sandwich\" estimator");
  if (robustVarCovar != NULL) {
    // V has exact zeros in the rows and columns of the held variables, and
    // so has V B V; with every variable free it is the free block itself.
    qelMyMatrix heldZeros;
    if (free.size() != n) {
      heldZeros = qelMyMatrix(n, n);
      embedInto(freeInverse, free, heldZeros);
    }
    const qelMyMatrix& V = (free.size() != n) ? heldZeros : freeInverse;
    if (!robustMatrix(V, bhhh, active, found, free, robustVarCovar, err)) {
      return qelFALSE;
    }
    qelClearVariables(undetermined, *robustVarCovar);
    qelClearVariables(withheld, *robustVarCovar);
    qelClearVariables(robustImprecise, *robustVarCovar);
  }
  reportNearlyFlat(*smallestSingularValue, *eigenVectors);
  embedInto(freeInverse, free, *varCovar);
  qelClearVariables(undetermined, *varCovar);
  qelClearVariables(withheld, *varCovar);
  withholdBeyondOne(free, varCovar, robustVarCovar);
  DEBUG_MESSAGE("... Done.");
  return qelTRUE;
}

namespace {

// Column k of the products of B with the directions, as a column of a
// matrix of n rows.
qelMyMatrix columnsOf(const std::vector<trVector>& columns, unsigned long n) {
  qelMyMatrix m(n, columns.size());
  for (unsigned long k = 0; k < columns.size(); ++k) {
    for (unsigned long i = 0; i < n && i < columns[k].size(); ++i) {
      m.rowPtr[i][k] = columns[k][i];
    }
  }
  return m;
}

}  // namespace

// V B V. Along a direction d in which the data determine a curvature c
// that B's sums cancel to their rounding (two attributes 1e-7 apart), V
// carries w w' / c with w nearly d: d'Bd and Bd of the summed matrix would
// be wrong in their first digits there. With the read directions as the
// columns of D (n x m), V = D A + R, A = (D'D)^-1 D'V the part of V along
// them and R the rest, exactly, so that
//   V B V = A' (D'BD) A + A' (BD)' R + R' (BD) A + R' B R,
// where D'BD and BD come from the items' scores along the directions and
// only R' B R, which no such direction dominates, from the summed matrix.
bool qelVarianceStep::robustMatrix(const qelMyMatrix& V,
                                     const trHessian& bhhh,
                                     const ActiveSet& active,
                                     const Inverse& found,
                                     const std::vector<unsigned long>& free,
                                     qelMyMatrix* robust, qelError*& err) {
  const unsigned long n = V.nRows;
  const qelMyMatrix B = bhhh.getMatrixForLinAlgPackage(err);
  if (err != NULL) {
    WARNING(err->describe());
    return false;
  }
  std::vector<trVector> directions;
  for (const FlatReading& f : found.readings) {
    if (f.verdict != FlatReading::Verdict::Determined) continue;
    if (f.direction.size() != n) continue;
    directions.push_back(trVector(f.direction.begin(), f.direction.end()));
  }
  robustImprecise.clear();
  robustImpreciseError = 0.0;
  if (directions.empty()) {
    const qelMyMatrix BV = productOf(mult, B, V, n, n, err);
    if (err != NULL) return reportError(err);
    *robust = productOf(mult, V, BV, n, n, err);
    if (err != NULL) return reportError(err);
    return true;
  }
  const unsigned long m = directions.size();
  std::vector<trVector> products;
  std::vector<std::vector<qelReal> > alongBoth;
  trVector at = active.point;
  qelBoolean success = qelTRUE;
  if (!objective->getRobustBhhhAlong(&at, directions, &products, &alongBoth,
                                     &success, err) ||
      !success || products.size() != m || alongBoth.size() != m) {
    if (err != NULL) return reportError(err);
    WARNING(
        "Unsuccessful computation of the scores along the directions read. "
        " Unable to compute the robust var-covar matrix");
    return false;
  }
  const qelMyMatrix D = columnsOf(directions, n);
  const qelMyMatrix P = columnsOf(products, n);
  qelMyMatrix Q(m, m);
  for (unsigned long k = 0; k < m; ++k) {
    for (unsigned long l = 0; l < m; ++l) {
      Q.rowPtr[k][l] = 0.5 * (alongBoth[k][l] + alongBoth[l][k]);
    }
  }
  // A = (D'D)^-1 D'V, by the decomposition of D'D (m small).
  qelMyMatrix DtD = productOf(multATranspB, D, D, m, m, err);
  if (err != NULL) return reportError(err);
  qelSvd gram(&DtD);
  gram.computeSvd(err);
  if (err != NULL) return reportError(err);
  qelMyMatrix* gramInverse = gram.computeInverse();
  if (gramInverse == NULL) {
    WARNING("The decomposition of the products of the directions read did "
            "not converge: the robust var-covar matrix is not available");
    return false;
  }
  const qelMyMatrix DtV = productOf(multATranspB, D, V, m, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix A = productOf(mult, *gramInverse, DtV, m, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix DA = productOf(mult, D, A, n, n, err);
  if (err != NULL) return reportError(err);
  qelMyMatrix R = V;
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) R.rowPtr[i][j] -= DA.rowPtr[i][j];
  }
  const qelMyMatrix BR = productOf(mult, B, R, n, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix RBR = productOf(multATranspB, R, BR, n, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix QA = productOf(mult, Q, A, m, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix AQA = productOf(multATranspB, A, QA, n, n, err);
  if (err != NULL) return reportError(err);
  // (BD)' R, m x n.
  const qelMyMatrix PR = productOf(multATranspB, P, R, m, n, err);
  if (err != NULL) return reportError(err);
  const qelMyMatrix APR = productOf(multATranspB, A, PR, n, n, err);
  if (err != NULL) return reportError(err);
  *robust = qelMyMatrix(n, n);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      robust->rowPtr[i][j] = AQA.rowPtr[i][j] + APR.rowPtr[i][j] +
                             APR.rowPtr[j][i] + RBR.rowPtr[i][j];
    }
  }
  const std::vector<unsigned long> withheld = getWithheld();
  // The robust variance along a direction read goes as 1 / c^2 where the
  // classical one goes as 1 / c: its standard error carries twice the
  // relative error of the classical one that the readings make.
  for (unsigned long a = 0; a < free.size() && a < found.relativeErrors.size();
       ++a) {
    const qelReal relative = 2.0 * found.relativeErrors[a];
    if (relative > figurePrecision &&
        !std::binary_search(found.undetermined.begin(),
                            found.undetermined.end(), free[a]) &&
        !std::binary_search(withheld.begin(), withheld.end(), free[a])) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": its robust standard error is read to "
                                << relative << " of itself");
      robustImprecise.push_back(free[a]);
      robustImpreciseError = std::max(robustImpreciseError, relative);
    }
  }
  return true;
}

// The gradient was measured in each variable's standard error with the
// others held, 1 / sqrt(H_ii); once the inverse V is formed, the gradient
// is measured again in V's own metric, sqrt(p' V p), which takes the
// correlations of the estimates into account (for uncorrelated estimates
// the two are one). Either is a slope measured at the point, per standard
// error of the estimates, not a distance to the maximum: the step V p of
// the quadratic model reaches the maximum only where the log-likelihood
// is quadratic, and far from it, or where it flattens toward a bound, the
// slope tells nothing of how far the maximum is. On a ridge (two
// attributes that differ by 1e-3 of their spread) the first is tiny and
// the second is not: the point is measured in whichever reads more.
void qelVarianceStep::measureInStandardErrors(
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
  // A direction read along itself where the log-likelihood rose beyond
  // rounding measured its own slope.
  if (inversion.riseMeasure > optimalityMeasure) {
    DEBUG_MESSAGE("The slope along a direction read, per standard error: "
                  << inversion.riseMeasure);
    optimalityMeasure = inversion.riseMeasure;
  }
  if (!std::isfinite(quadratic)) return;
  const qelReal read = std::sqrt(std::max(0.0, quadratic));
  if (read > optimalityMeasure) {
    DEBUG_MESSAGE("The projected gradient in the metric of the inverse: "
                  << read);
    optimalityMeasure = read;
  }
}

namespace {

// The variables of the pairs, in increasing order.
std::vector<unsigned long> variablesOfPairs(
    const std::vector<qelCorrelationBeyondOne>& pairs) {
  std::vector<unsigned long> at;
  for (const qelCorrelationBeyondOne& p : pairs) {
    at.push_back(p.first);
    at.push_back(p.second);
  }
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  return at;
}

// That the matrix is no variance along those variables, with the farthest
// pair's correlation, and that they lose their figures.
void sayBeyondOne(const std::vector<qelCorrelationBeyondOne>& pairs,
                  const std::vector<unsigned long>& at, bool robust) {
  std::vector<qelString> names;
  for (unsigned long i : at) {
    names.push_back(qelModelSpec::the()->getEstimatedParameterName(i));
  }
  const qelCorrelationBeyondOne& p = pairs.front();
  GENERAL_MESSAGE(
      "The " << (robust ? "robust " : "")
             << "variance-covariance matrix is no variance along "
             << joinNames(names) << ": the " << (robust ? "robust " : "")
             << "correlation of "
             << qelModelSpec::the()->getEstimatedParameterName(p.first)
             << " and "
             << qelModelSpec::the()->getEstimatedParameterName(p.second)
             << " in it is " << p.correlation
             << ", outside [-1, 1] beyond the rounding of its entries. Their "
             << (robust ? "robust " : "")
             << "standard errors are not available; the other parameters "
                "keep theirs");
}

}  // namespace

void qelVarianceStep::withholdBeyondOne(const std::vector<unsigned long>& free,
                                          qelMyMatrix* varCovar,
                                          qelMyMatrix* robustVarCovar) {
  const std::vector<unsigned long> withheld = getWithheld();
  std::vector<unsigned long> kept;
  for (unsigned long i : free) {
    if (!std::binary_search(withheld.begin(), withheld.end(), i) &&
        !std::binary_search(inversion.undetermined.begin(),
                            inversion.undetermined.end(), i)) {
      kept.push_back(i);
    }
  }
  const std::vector<qelCorrelationBeyondOne> classical =
      qelCorrelationsBeyondOne(*varCovar, kept);
  if (!classical.empty()) {
    correlationWithheld = variablesOfPairs(classical);
    sayBeyondOne(classical, correlationWithheld, false);
    qelClearVariables(correlationWithheld, *varCovar);
    if (robustVarCovar != NULL) {
      qelClearVariables(correlationWithheld, *robustVarCovar);
    }
  }
  if (robustVarCovar == NULL) return;
  std::vector<unsigned long> robustKept;
  for (unsigned long i : kept) {
    if (!std::binary_search(correlationWithheld.begin(),
                            correlationWithheld.end(), i) &&
        !std::binary_search(robustImprecise.begin(), robustImprecise.end(),
                            i)) {
      robustKept.push_back(i);
    }
  }
  const std::vector<qelCorrelationBeyondOne> robust =
      qelCorrelationsBeyondOne(*robustVarCovar, robustKept);
  if (robust.empty()) return;
  robustCorrelationWithheld = variablesOfPairs(robust);
  sayBeyondOne(robust, robustCorrelationWithheld, true);
  qelClearVariables(robustCorrelationWithheld, *robustVarCovar);
}

