// The inversion of the variance-covariance step: the Hessian of the
// Lagrangian over the free variables, equilibrated and projected on the
// directions that the active constraints leave free, its singular value
// decomposition, what the data do not determine within the rounding of
// that Hessian (read along itself in qelMaxLikeProblemFlatDirections.cpp),
// the inverse, the variables along which the point curves
// upward, the robust matrix and the measure of the point in the inverse's
// metric. The entry of the step is in qelMaxLikeProblemVarCovar.cpp.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelDisplay.h"
#include "qelMaxLikeProblem.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelParameters.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"
#include "qelVarCovarErrors.h"
#include "trHessian.h"

using qelVarCovarErrors::reportError;

namespace {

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

bool allFinite(const qelMyMatrix& m) {
  for (unsigned long i = 0; i < m.nRows; ++i) {
    for (unsigned long j = 0; j < m.nCols; ++j) {
      if (!std::isfinite(m.rowPtr[i][j])) return false;
    }
  }
  return true;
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

}  // namespace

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
  unsteady.clear();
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
      qelDirectionsOverTheVariables(svd->getEigenVectorsOfZeroEigenValues(),
                       constrained ? &zt : NULL, scales, free, n);
  *smallestSingularValue = svd->getSmallestSingularValue();
  DEBUG_MESSAGE("*******************************");
  DEBUG_MESSAGE("There are " << eigenVectors->size()
                             << " zeros singular values");
  DEBUG_MESSAGE("*******************************");
  // The singular directions within the rounding of the Hessian, which it
  // cannot tell from 0, and those whose figures that rounding could move
  // by more than figurePrecision: each is read along itself. The others,
  // however near 0, the data determine to the digits printed.
  const qelVariables& w = *svd->getSingularValues();
  readFloor = roundingFloor / (determinedTo * readPrecision);
  largestSingularValue = 0.0;
  for (unsigned long m = 0; m < w.size(); ++m) {
    largestSingularValue = std::max(largestSingularValue, std::fabs(w[m]));
  }
  std::vector<unsigned long> read;
  for (unsigned long m = 0; m < w.size(); ++m) {
    if (!(std::fabs(w[m]) > readFloor)) read.push_back(m);
  }
  flatReadings.clear();
  riseMeasure = 0.0;
  unsteadyError = 0.0;
  qelMyMatrix kept;
  if (!read.empty()) {
    kept = qelPseudoInverse(*svd, read);
    if (!readDirections(read, free, constrained ? &zt : NULL, scales, active,
                        &kept, err)) {
      return failedWith(err);
    }
    // Identification is judged at a maximum only: elsewhere a direction
    // within the rounding that the data do not determine says where the
    // optimiser stopped.
    for (const FlatReading& f : flatReadings) {
      const bool told = f.verdict == FlatReading::Verdict::Determined ||
                        f.verdict == FlatReading::Verdict::Upward ||
                        f.verdict == FlatReading::Verdict::BeyondPrecision;
      if (!judged && f.withinRounding && !told) {
        undetermined.clear();
        unsteady.clear();
        return Inversion::Singular;
      }
    }
    // Nothing left to give a figure to.
    if (undetermined.size() == free.size()) {
      undetermined.clear();
      return Inversion::Singular;
    }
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

qelReal qelMaxLikeProblem::roundingOfSums(const qelMyMatrix& projected,
                                          qelReal value) {
  qelReal squares = 0.0;
  for (unsigned long i = 0; i < projected.nRows; ++i) {
    for (unsigned long j = 0; j < projected.nCols; ++j) {
      squares += projected.rowPtr[i][j] * projected.rowPtr[i][j];
    }
  }
  const qelReal observations =
      std::sqrt(std::isfinite(value) ? std::max(1.0, std::fabs(value)) : 1.0);
  return qelEPSILON * observations * std::sqrt(squares);
}

qelReal qelMaxLikeProblem::floorOfRounding(
    const qelMyMatrix& projected, const std::vector<unsigned long>& free,
    const qelVariables& scales, qelReal value) const {
  qelReal noise = roundingOfSums(projected, value);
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
    qelClearVariables(undetermined, *robustVarCovar);
    qelClearVariables(unsteady, *robustVarCovar);
  }
  embedInto(freeInverse, free, *varCovar);
  qelClearVariables(undetermined, *varCovar);
  qelClearVariables(unsteady, *varCovar);
  DEBUG_MESSAGE("... Done.");
  return qelTRUE;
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
  // A direction read along itself where the log-likelihood rose beyond
  // rounding measured its own slope.
  if (riseMeasure > optimalityMeasure) {
    DEBUG_MESSAGE("The slope along a direction read, per standard error: "
                  << riseMeasure);
    optimalityMeasure = riseMeasure;
  }
  if (!std::isfinite(quadratic)) return;
  const qelReal read = std::sqrt(std::max(0.0, quadratic));
  if (read > optimalityMeasure) {
    DEBUG_MESSAGE("The projected gradient in the metric of the inverse: "
                  << read);
    optimalityMeasure = read;
  }
}
