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

#include "qelDisplay.h"
#include "qelVarianceStep.h"
#include "qelVarianceStepMessages.h"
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
// Z' D (Z = I without an active constraint), in the variables' units.
// Singular when a singular value is at or below gevSingularValueThreshold
// and the data do not determine every free variable (the directions are
// then handed out); Failed after a message or an error; Empty when no
// direction is free.
qelVarianceStep::Inverse qelVarianceStep::invertOver(
    const std::vector<unsigned long>& free, const ActiveSet& active,
    bool judged, qelError*& err) {
  Inverse found;
  const auto failedWith = [&found](qelError*& e) {
    reportError(e);
    found.outcome = Inversion::Failed;
    return found;
  };
  const unsigned long n = nVariables();
  qelMyMatrix scaledHessian = restrictedTo(*lagrangianHessian, free);
  const qelVariables scales = qelSymmetricScales(scaledHessian);
  qelScaleSymmetrically(scaledHessian, scales);
  std::vector<qelVariables> gradients;
  if (!scaledGradients(active.gradients, free, scales, &gradients)) {
    WARNING(
        "The gradient of an active constraint is not finite: the "
        "variance-covariance matrix is not available");
    return found;
  }
  // The free directions: the rows of zt, or every free variable.
  const bool constrained = !gradients.empty();
  qelMyMatrix zt;
  if (constrained) zt = qelNullSpaceBasis(gradients, free.size(), rankTolerance);
  const qelMyMatrix* rows = constrained ? &zt : NULL;
  qelMyMatrix projected;
  if (constrained) {
    // Z' (D H D) Z, zt holding the rows of Z'.
    const qelMyMatrix left = productOf(mult, zt, scaledHessian, zt.nRows,
                                       scaledHessian.nCols, err);
    if (err != NULL) return failedWith(err);
    projected = productOf(multABTransp, left, zt, zt.nRows, zt.nRows, err);
    if (err != NULL) return failedWith(err);
  } else {
    projected = std::move(scaledHessian);
  }
  const unsigned long k = projected.nRows;
  DEBUG_MESSAGE("... Inverse the projected hessian [" << k << "x" << k
                                                      << "]");
  if (k == 0) {
    // Every variable is held or pinned by the constraints: nothing varies
    // and there is nothing to identify.
    DEBUG_MESSAGE("No free direction: the variance-covariance matrix is 0");
    found.outcome = Inversion::Empty;
    return found;
  }
  // The decomposition works on its matrix in place: a copy of it stays
  // for the rounding along its directions.
  qelMyMatrix decomposedMatrix = projected;
  qelSvd svd(&decomposedMatrix);
  DEBUG_MESSAGE("... Compute the singular value decomposition");
  svd.computeSvd(err);
  if (err != NULL) {
    WARNING(err->describe());
    found.outcome = Inversion::Failed;
    return found;
  }
  found.decomposed = svd.isSuccessful() != qelFALSE;
  qelMyMatrix* reducedInverse = svd.computeInverse();
  if (reducedInverse == NULL) {
    DEBUG_MESSAGE("Unable to compute the SVD");
    return found;
  }
  found.directions = qelDirectionsOverTheVariables(
      svd.getEigenVectorsOfZeroEigenValues(), rows, scales, free, n);
  found.smallest = svd.getSmallestSingularValue();
  DEBUG_MESSAGE("*******************************");
  DEBUG_MESSAGE("There are " << found.directions.size()
                             << " zeros singular values");
  DEBUG_MESSAGE("*******************************");
  // The singular directions within the rounding of the Hessian along
  // them, which it cannot tell from 0, and those whose figures that
  // rounding could move by more than figurePrecision: each is read along
  // itself. The others, however near 0, the data determine to the digits
  // printed.
  const qelVariables& w = *svd.getSingularValues();
  const std::vector<qelReal> rounding =
      roundingAlong(projected, *svd.getV(), free, scales, rows, active.value);
  std::vector<bool> withinFloor(w.size(), false);
  for (unsigned long m = 0; m < w.size(); ++m) {
    withinFloor[m] = !(std::fabs(w[m]) > rounding[m] / readPrecision);
  }
  const qelUpwardCurvature::Over over{&free, rows, &scales, n};
  findUpward(projected, svd, rounding, withinFloor, over, &found);
  std::vector<unsigned long> read;
  qelReal smallestAbs = qelMaxReal;
  for (unsigned long m = 0; m < w.size(); ++m) {
    found.largest = std::max(found.largest, std::fabs(w[m]));
    const qelReal readBelow = rounding[m] / readPrecision;
    if (std::fabs(w[m]) < smallestAbs) {
      smallestAbs = std::fabs(w[m]);
      found.smallestReadFloor = readBelow;
    }
    if (withinFloor[m]) read.push_back(m);
  }
  if (!read.empty()) {
    qelMyMatrix kept = qelPseudoInverse(svd, read);
    if (!readDirections(svd, read, rounding, free, rows, scales, active, &kept,
                        &found, err)) {
      return failedWith(err);
    }
    addUpwardReadings(over, &found);
    // Identification is judged at a maximum only: elsewhere a direction
    // within the rounding that the data do not determine says where the
    // optimiser stopped.
    for (const FlatReading& f : found.readings) {
      const bool untold = f.verdict == FlatReading::Verdict::Flat ||
                          f.verdict == FlatReading::Verdict::Unread;
      if (!judged && f.withinRounding && untold) {
        found.undetermined.clear();
        found.imprecise.clear();
        found.risen.clear();
        found.outcome = Inversion::Singular;
        return found;
      }
    }
    // Nothing left to give a figure to.
    if (found.undetermined.size() == free.size()) {
      found.undetermined.clear();
      found.outcome = Inversion::Singular;
      return found;
    }
    found.matrix = std::move(kept);
  } else {
    found.matrix = *reducedInverse;
  }
  // D Z (Z' D H D Z)^-1 Z' D over the free variables.
  if (constrained) {
    const qelMyMatrix right =
        productOf(mult, found.matrix, zt, zt.nRows, zt.nCols, err);
    if (err != NULL) return failedWith(err);
    found.matrix = productOf(multATranspB, zt, right, zt.nCols, zt.nCols, err);
    if (err != NULL) return failedWith(err);
  }
  qelScaleSymmetrically(found.matrix, scales);
  found.outcome = Inversion::Done;
  return found;
}

std::vector<unsigned long> qelVarianceStep::leftOutOfInversion(
    const ActiveSet& active) {
  // The variables that are not identified leave the model as the held
  // ones do: the others get the matrix of the model without them.
  std::vector<unsigned long> out = active.held;
  out.insert(out.end(), active.notIdentified.begin(),
             active.notIdentified.end());
  out.insert(out.end(), active.rising.begin(), active.rising.end());
  out.insert(out.end(), active.mergedOut.begin(), active.mergedOut.end());
  std::sort(out.begin(), out.end());
  return out;
}

const qelVarianceStep::Inverse* qelVarianceStep::keptHeldInverse(
    const std::vector<unsigned long>& free, const ActiveSet& active,
    bool judged) const {
  const KeptInverse& k = heldInverse;
  const bool same = k.inverse != nullptr && k.judged == judged &&
                    k.over == free && k.gradients == active.gradients &&
                    k.at == active.point;
  return same ? k.inverse.get() : nullptr;
}

const qelVarianceStep::Inverse* qelVarianceStep::heldModelInverse(
    const ActiveSet& active, std::vector<unsigned long>* free,
    qelError*& err) {
  *free = complementOf(leftOutOfInversion(active), nVariables());
  // As the main inversion first judges the point: nothing taken out along
  // which it curves upward.
  const bool judged = isMaximumSoFar({});
  if (const Inverse* kept = keptHeldInverse(*free, active, judged)) {
    return kept;
  }
  Inverse found = invertOver(*free, active, judged, err);
  if (err != NULL) return nullptr;
  heldInverse.inverse.reset(new Inverse(std::move(found)));
  heldInverse.over = *free;
  heldInverse.gradients = active.gradients;
  heldInverse.at = active.point;
  heldInverse.judged = judged;
  return heldInverse.inverse.get();
}

qelReal qelVarianceStep::roundingOfSums(const qelMyMatrix& projected,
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

// The rounding of the sums moves every singular value alike, by up to
// their own rounding over the whole matrix. That of finite differences
// lies in the entries they computed, as their asymmetry A shows: along a
// direction v of the decomposition it moves the singular value by about
// v'Ev, E of entries of A's sizes and signs unknown, sqrt(sum_ij A_ij^2
// v_i^2 v_j^2); the asymmetry of differences over a nearly flat pair is
// that of the pair's rows and columns, and leaves the directions that do
// not cross them known to their own rounding.
std::vector<qelReal> qelVarianceStep::roundingAlong(
    const qelMyMatrix& projected, const qelMyMatrix& v,
    const std::vector<unsigned long>& free, const qelVariables& scales,
    const qelMyMatrix* zt, qelReal value) const {
  const unsigned long k = projected.nRows;
  const qelReal sums = roundingOfSums(projected, value);
  std::vector<qelReal> rounding(k, sums);
  if (hessianAsymmetry == nullptr || lagrangianHessian == nullptr ||
      hessianAsymmetry->nRows != lagrangianHessian->nRows) {
    for (qelReal& r : rounding) r = std::isfinite(r) ? r : 0.0;
    return rounding;
  }
  // The asymmetry over the free variables, equilibrated, and projected
  // as the Hessian is.
  qelMyMatrix a(free.size(), free.size());
  for (unsigned long i = 0; i < free.size(); ++i) {
    for (unsigned long j = 0; j < free.size(); ++j) {
      a.rowPtr[i][j] =
          hessianAsymmetry->rowPtr[free[i]][free[j]] * scales[i] * scales[j];
    }
  }
  if (zt != NULL) {
    qelError* ignored = NULL;
    const qelMyMatrix left =
        productOf(mult, *zt, a, zt->nRows, a.nCols, ignored);
    a = productOf(multABTransp, left, *zt, zt->nRows, zt->nRows, ignored);
    delete ignored;
  }
  for (unsigned long m = 0; m < k; ++m) {
    qelReal squares = 0.0;
    for (unsigned long i = 0; i < k && i < a.nRows; ++i) {
      const qelReal vi = v.rowPtr[i][m];
      for (unsigned long j = 0; j < k && j < a.nCols; ++j) {
        const qelReal e = a.rowPtr[i][j] * vi * v.rowPtr[j][m];
        squares += e * e;
      }
    }
    const qelReal r = sums + std::sqrt(squares);
    rounding[m] = std::isfinite(r) ? r : 0.0;
  }
  return rounding;
}

qelBoolean qelVarianceStep::invertProjectedHessian(
    qelMyMatrix* varCovar, qelMyMatrix* robustVarCovar, const trHessian& bhhh,
    const ActiveSet& active, qelSingularVectors* eigenVectors,
    qelReal* smallestSingularValue, qelError*& err) {
  const unsigned long n = nVariables();
  const std::vector<unsigned long> out = leftOutOfInversion(active);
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
    free = complementOf(left, n);
    const bool judged = isMaximumSoFar(upward);
    // The model without bounds, inverted for the free Newton step, is this
    // one when no bound, inequality or variable left it.
    if (judged && unboundedInverse != nullptr && free == unboundedOver &&
        active.gradients == unboundedGradients &&
        active.point == unboundedAt) {
      if (freeNewtonStepTaken) {
        DEBUG_MESSAGE("... The inverse of the model without bounds, as the "
                      "free Newton step found it");
      }
      found = *unboundedInverse;
    } else if (const Inverse* kept = keptHeldInverse(free, active, judged)) {
      DEBUG_MESSAGE("... The inverse of the held model, as its Newton step "
                    "found it");
      found = *kept;
    } else {
      found = invertOver(free, active, judged, err);
    }
    keep(found);
    if (found.outcome == Inversion::Failed) return qelFALSE;
    if (found.outcome == Inversion::Singular) {
      qelVarianceStepMessages::reportSingular(*smallestSingularValue,
                                              isMaximumSoFar(notMaximumAlong),
                                              inversion, eigenVectors);
      return qelFALSE;
    }
    if (found.outcome == Inversion::Empty) {
      embedInto(qelMyMatrix(), {}, *varCovar);
      if (robustVarCovar != NULL) embedInto(qelMyMatrix(), {}, *robustVarCovar);
      return qelTRUE;
    }
    if (!allFinite(found.matrix)) {
      GENERAL_MESSAGE(
          "The inverse of the equilibrated Hessian is not finite: the "
          "variance-covariance matrix is not available");
      return qelFALSE;
    }
    unsigned long worst = mostNegativeVariance(found.matrix, free);
    // A saddle whose inverse keeps every variance positive: the variable
    // that carries most of its most upward direction goes.
    const bool saddle = worst == free.size() && !found.saddles.empty();
    if (saddle) {
      worst = qelUpwardCurvature::heldAlong(found.saddles.front(), free);
    }
    if (worst == free.size()) break;
    if (upward.empty() && !keepUpwardFinding(found, saddle, active, err)) {
      return reportError(err);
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
  determinedFlatText = qelVarianceStepMessages::reportNearlyFlat(
      *smallestSingularValue, *eigenVectors, inversion, robustImprecise,
      robustImpreciseError, lagrangianHessian.get(), figurePrecision);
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
