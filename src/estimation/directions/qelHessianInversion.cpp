// The inversion of the variance step: the Hessian of the Lagrangian over
// the free variables, equilibrated and projected on the directions that
// the active constraints leave free, its singular value decomposition, the
// directions along which it curves upward (qelSaddleCheck), where it meets
// a nearly flat direction the invariances that the items' scores show
// (qelScoreIdentification), taken out with a member of each fixed, then
// the directions that the data do not determine within the rounding of
// that Hessian, read along themselves (qelFlatDirectionReader), and the
// inverse. Called by the variance step and the held bounds' search.

#include "qelHessianInversion.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelFlatDirectionReader.h"
#include "qelFlatDirectionReaderParts.h"
#include "qelInvarianceValues.h"
#include "qelLagrangian.h"
#include "qelNullSpace.h"
#include "qelParameters.h"
#include "qelSaddleCheck.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "qelSymmetricScaling.h"
#include "qelUpwardCurvature.h"
#include "qelVanishingCurvature.h"
#include "qelVarCovarErrors.h"

using qelVarCovarErrors::reportError;

namespace {

// A relative tolerance on the normalised constraint gradients: a gradient
// within it of the span of the others is redundant.
const qelReal rankTolerance = qelSQRT_EPSILON;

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

qelHessianInversion::qelHessianInversion(
    qelFlatDirectionReader& reader, qelScoreIdentification* identification)
    : reader(reader), identification(identification) {}

qelInverse qelHessianInversion::invertOver(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    bool judged, qelError*& err) {
  return invert(free, active, judged, true, err);
}

// The Hessian over the free variables, equilibrated (D) and projected on
// the directions that the active constraints leave free (Z' D H D Z, zt
// holding the rows of Z'). False after a message where a constraint's
// gradient is not finite, or with err set on an error.
bool qelHessianInversion::readAtPoint(const ReadInvariance& kept,
                                      const qelActiveSet& active) {
  const trVector& x = active.point;
  if (kept.point == x) return true;
  if (kept.moves || kept.risen || kept.point.size() != x.size() ||
      active.hessian == nullptr || active.hessian->nRows != x.size()) {
    return false;
  }
  for (unsigned long i = 0; i < x.size(); ++i) {
    const qelReal h = std::fabs(active.hessian->rowPtr[i][i]);
    const qelReal moved = std::fabs(x[i] - kept.point[i]);
    if (moved == 0.0) continue;
    if (!(h > 0.0) || !(moved * std::sqrt(h) < invariancePointShare)) {
      return false;
    }
  }
  return true;
}

bool qelHessianInversion::freeDirections(const qelMyMatrix& restricted,
                                         const std::vector<unsigned long>& free,
                                         const qelActiveSet& active,
                                         Projection* p) {
  p->scales = equilibrationOf(restricted, free, active);
  std::vector<qelVariables> gradients;
  if (!scaledGradients(active.gradients, free, p->scales, &gradients)) {
    return false;
  }
  p->constrained = !gradients.empty();
  if (p->constrained) {
    p->zt = qelNullSpaceBasis(gradients, free.size(), rankTolerance);
  }
  return true;
}

std::vector<qelReal> qelHessianInversion::freeShares(
    const std::vector<unsigned long>& free, const qelActiveSet& active) {
  std::vector<qelReal> shares(free.size(), 1.0);
  if (active.gradients.empty() || active.hessian == nullptr) return shares;
  Projection p;
  if (!freeDirections(restrictedTo(*active.hessian, free), free, active, &p) ||
      !p.constrained) {
    return shares;
  }
  for (unsigned long a = 0; a < free.size(); ++a) {
    qelReal squares = 0.0;
    for (unsigned long k = 0; k < p.zt.nRows; ++k) {
      squares += p.zt.rowPtr[k][a] * p.zt.rowPtr[k][a];
    }
    shares[a] = std::sqrt(squares);
  }
  return shares;
}

bool qelHessianInversion::project(const std::vector<unsigned long>& free,
                                  const qelActiveSet& active, Projection* p,
                                  qelError*& err) {
  qelMyMatrix scaledHessian = restrictedTo(*active.hessian, free);
  if (!freeDirections(scaledHessian, free, active, p)) {
    WARNING(
        "The gradient of an active constraint is not finite: the "
        "variance-covariance matrix is not available");
    return false;
  }
  qelScaleSymmetrically(scaledHessian, p->scales);
  if (!p->constrained) {
    p->projected = std::move(scaledHessian);
    return true;
  }
  const qelMyMatrix left = productOf(mult, p->zt, scaledHessian, p->zt.nRows,
                                     scaledHessian.nCols, err);
  if (err != NULL) return false;
  p->projected =
      productOf(multABTransp, left, p->zt, p->zt.nRows, p->zt.nRows, err);
  return err == NULL;
}

// The inverse over the free variables, D Z (Z' D H D Z)^-1 Z' D (Z = I
// without an active constraint), in the variables' units.
// Singular when a singular value is at or below gevSingularValueThreshold
// and the data do not determine every free variable (the directions are
// then handed out); Failed after a message or an error; Empty when no
// direction is free.
qelInverse qelHessianInversion::invert(const std::vector<unsigned long>& free,
                                       const qelActiveSet& active, bool judged,
                                       bool scores, qelError*& err) {
  qelInverse found;
  const auto failedWith = [&found](qelError*& e) {
    reportError(e);
    found.outcome = qelInverse::Outcome::Failed;
    return found;
  };
  const unsigned long n = active.point.size();
  Projection p;
  if (!project(free, active, &p, err)) {
    if (err != NULL) return failedWith(err);
    found.failure =
        "The gradient of an active constraint is not finite: the "
        "variance-covariance matrix is not available";
    return found;
  }
  const qelMyMatrix* rows = p.rows();
  const unsigned long k = p.projected.nRows;
  DEBUG_MESSAGE("... Inverse the projected hessian [" << k << "x" << k << "]");
  if (k == 0) {
    // Every variable is held or pinned by the constraints: nothing varies
    // and there is nothing to identify.
    DEBUG_MESSAGE("No free direction: the variance-covariance matrix is 0");
    found.outcome = qelInverse::Outcome::Empty;
    return found;
  }
  // The decomposition works on its matrix in place: a copy of it stays
  // for the rounding along its directions.
  qelMyMatrix decomposedMatrix = p.projected;
  qelSvd svd(&decomposedMatrix);
  DEBUG_MESSAGE("... Compute the singular value decomposition");
  svd.computeSvd(err);
  if (err != NULL) {
    WARNING(err->describe());
    found.outcome = qelInverse::Outcome::Failed;
    return found;
  }
  found.decomposed = svd.isSuccessful() != qelFALSE;
  qelMyMatrix* reducedInverse = svd.computeInverse();
  if (reducedInverse == NULL) {
    found.failure =
        "The singular value decomposition of the equilibrated Hessian did "
        "not converge: the variance-covariance matrix is not available";
    GENERAL_MESSAGE(found.failure);
    return found;
  }
  found.directions = qelDirectionsOverTheVariables(
      svd.getEigenVectorsOfZeroEigenValues(), rows, p.scales, free, n);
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
  std::vector<qelReal> rounding =
      roundingAlong(p.projected, *svd.getV(), free, p.scales, rows, active);
  addProbabilityRounding(*svd.getV(), free, p, active, &rounding);
  const std::vector<bool> withinFloor = withinFloorOf(svd, rounding, &found);
  const qelUpwardCurvature::Over over{&free, rows, &p.scales, n};
  qelSaddleCheck::findUpward(p.projected, svd, rounding, withinFloor, over,
                             &found);
  // Where the Hessian meets a nearly flat direction, the scores decide
  // first: along a direction where none moves, the Hessian's curvature is
  // the gradient's at a point short of the maximum, and no reading of it
  // is a verdict of the data.
  // So do they where a variable's scores may be no more than the
  // rounding of their terms, which the Hessian cannot show.
  const bool nearlyFlat =
      found.smallest <= qelParameters::the()->getgevSingularValueThreshold() ||
      !found.upward.empty() ||
      std::find(withinFloor.begin(), withinFloor.end(), true) !=
          withinFloor.end() ||
      (identification != nullptr &&
       identification->mayHoldRoundingColumns(free, active));
  std::vector<qelFlatReading> rises;
  std::vector<qelVariables> nullsThatMove;
  if (scores && nearlyFlat && identification != nullptr) {
    qelScoreIdentification::Finding identified;
    if (!identification->find(free, active, &identified, err,
                              directionsToRead(svd, withinFloor, free, p, n))) {
      return failedWith(err);
    }
    if (identified.cannotTell()) found.invariances = identified;
    if (!identified.directions.empty() &&
        !keepStandingInvariances(free, active, &identified, &rises, err)) {
      return failedWith(err);
    }
    nullsThatMove = identified.nullsThatMove;
    if (!identified.directions.empty()) {
      qelInverse fixed = withPivotsFixed(
          free, active, judged, std::move(identified), found, p.projected,
          *svd.getSingularValues(), p.scales, rows, err);
      addRises(rises, &fixed);
      markNullsByScores(nullsThatMove, &fixed);
      return fixed;
    }
  }
  const Read read = readNearlyFlat(svd, rounding, withinFloor, free, active,
                                   judged, p, over, &found, err);
  if (read == Read::Failed) return failedWith(err);
  addRises(rises, &found);
  markNullsByScores(nullsThatMove, &found);
  if (read == Read::Singular) return found;
  if (read == Read::Nothing) found.matrix = *reducedInverse;
  if (!toVariables(p, &found.matrix, err)) return failedWith(err);
  found.outcome = qelInverse::Outcome::Done;
  return found;
}

// Along each invariance that the scores call, the values over its reach,
// the others re-estimated by a Newton step from the model with the
// invariances' pivots held (the valley of a curved normalisation is the
// model's best at each value of its pivot). A direction along which they
// rise, or drop along a straight valley, beyond their rounding is one
// that the data see beyond what the scores' rounding told: its verdict
// is the values', read as any other direction's.
bool qelHessianInversion::keepStandingInvariances(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    qelScoreIdentification::Finding* identified,
    std::vector<qelFlatReading>* rises, qelError*& err) {
  qelLagrangian& lagrangian = reader.function();
  trVector point = active.point;
  qelReal fx = active.value;
  if (!lagrangian.constraintTerms(point, &fx, err)) return err == NULL;
  // The inverse of the model with the pivots held, a direction within the
  // rounding of its sums taking no part of it: the Newton step on the
  // others is minus it times the gradient.
  qelMyMatrix k;
  std::vector<unsigned long> flat;
  if (active.hessian == nullptr ||
      !figuresOf(*active.hessian, free, identified->pivots, active, &k, &flat,
                 err)) {
    return err == NULL;
  }
  const auto newton = [&k, &free](const trVector& g, qelReal* gain) {
    trVector y(g.size(), 0.0);
    *gain = 0.0;
    for (unsigned long a = 0; a < free.size(); ++a) {
      qelReal kg = 0.0;
      for (unsigned long b = 0; b < free.size(); ++b) {
        kg += k.rowPtr[a][b] * g[free[b]];
      }
      y[free[a]] = -kg;
      *gain += 0.5 * g[free[a]] * kg;
    }
    return y;
  };
  qelInvarianceValues values(
      [&lagrangian](trVector& x, qelReal* f, qelError*& e) {
        return lagrangian.value(x, f, e);
      },
      [&lagrangian](trVector& x, qelReal* f, trVector* g, qelError*& e) {
        return lagrangian.valueAndGradient(x, f, g, e);
      },
      newton, active.point, fx, active.lower, active.upper, active.gradient);
  for (unsigned long l = identified->directions.size(); l-- > 0;) {
    const qelVariables& d = identified->directions[l];
    const auto known = std::find_if(
        readInvariances.begin(), readInvariances.end(),
        [&](const ReadInvariance& r) {
          if (!readAtPoint(r, active) || r.direction.size() != d.size()) {
            return false;
          }
          qelReal cosine = 0.0;
          for (unsigned long i = 0; i < d.size(); ++i) {
            cosine += r.direction[i] * d[i];
          }
          return std::fabs(cosine) >= sameDirection;
        });
    if (known != readInvariances.end()) {
      if (known->risen) rises->push_back(known->rise);
      if (known->moves && !known->risen) {
        identified->nullsThatMove.push_back(d);
      }
      if (known->moves) identified->dropMoving(l);
      continue;
    }
    const qelReal open =
        l < identified->open.size() ? identified->open[l] : 0.0;
    qelInvarianceValues::Reading reading;
    if (!values.read(d, open, &reading, err)) return false;
    if (readInvariances.size() == keptReadings) {
      readInvariances.erase(readInvariances.begin());
    }
    ReadInvariance kept;
    kept.point = active.point;
    kept.direction = d;
    kept.moves = reading.moves();
    // The side that rose: the pivot, which the Newton step on the others
    // holds, moved along d to its end.
    if (reading.risen && l < identified->pivots.size() &&
        l < identified->membersOf.size()) {
      const int k = reading.change[0] >= reading.change[1] ? 0 : 1;
      const unsigned long pivot = identified->pivots[l];
      const qelReal signs[2] = {1.0, -1.0};
      kept.risen = true;
      kept.rise = risenOverReach(
          identified->membersOf[l], d, pivot,
          active.point[pivot] + signs[k] * reading.reach[k] * d[pivot],
          reading.change[k], active.point.size());
      // The point read: the pivot where the values rose, the others
      // re-estimated.
      kept.rise.risePoint =
          qelPointRead::of({{pivot, kept.rise.acrossReachAt}}, active,
                           kept.rise.rise, qelPointRead::Others::Reestimated);
      rises->push_back(kept.rise);
    }
    readInvariances.push_back(kept);
    DEBUG_MESSAGE("The invariance of pivot "
                  << identified->pivots[l] << ": the scores leave open "
                  << open << " along it; over its reach, " << reading.reach[0]
                  << " and " << reading.reach[1] << ", the log-likelihood "
                  << "changes by " << reading.change[0] << " and "
                  << reading.change[1] << " (uncertain by "
                  << reading.unsettled[0] << " and " << reading.unsettled[1]
                  << "), its values' rounding " << reading.rounding << ", "
                  << reading.values << " evaluations"
                  << (reading.risen ? ": it rises, no invariance"
                      : reading.dropped ? ": it drops, no invariance"
                                        : ": an invariance"));
    // A null that the values drop from both ways, rising nowhere: the
    // scores' rounding hides what the data say along it.
    if (reading.moves() && !reading.risen) {
      identified->nullsThatMove.push_back(d);
    }
    if (reading.moves()) identified->dropMoving(l);
  }
  return true;
}

void qelHessianInversion::markNullsByScores(
    const std::vector<qelVariables>& nulls, qelInverse* inverse) {
  for (qelFlatReading& f : inverse->readings) {
    for (const qelVariables& d : nulls) {
      if (d.size() != f.direction.size()) continue;
      if (std::fabs(qelDot(d, f.direction)) >= alongNullByScores) {
        f.nullByScores = true;
      }
    }
  }
}

qelFlatReading qelHessianInversion::risenOverReach(
    const std::vector<unsigned long>& members, const qelVariables& d,
    unsigned long pivot, qelReal pivotAt, qelReal rise, unsigned long n) {
  qelFlatReading f;
  f.verdict = qelFlatReading::Verdict::Risen;
  f.withinRounding = true;
  f.acrossReach = true;
  f.overInvariancePivot = pivot;
  f.acrossReachAt = pivotAt;
  f.rise = rise;
  f.reading.measured = true;
  f.reading.rise = rise;
  f.reading.riseShown = true;
  // The direction over its members alone, so that the verdict and its
  // words name them.
  f.direction.assign(n, 0.0);
  qelReal length = 0.0;
  for (const unsigned long i : members) {
    if (i < n && i < d.size()) {
      f.direction[i] = d[i];
      length += d[i] * d[i];
    }
  }
  length = std::sqrt(length);
  if (length > 0.0) {
    for (qelReal& e : f.direction) e /= length;
  }
  f.inReach = members;
  return f;
}

void qelHessianInversion::addRises(const std::vector<qelFlatReading>& rises,
                                   qelInverse* found) {
  if (rises.empty()) return;
  for (const qelFlatReading& f : rises) {
    found->readings.push_back(f);
    found->risen.insert(found->risen.end(), f.inReach.begin(),
                        f.inReach.end());
  }
  std::sort(found->risen.begin(), found->risen.end());
  found->risen.erase(std::unique(found->risen.begin(), found->risen.end()),
                     found->risen.end());
}

// The singular directions that the readings may read (those within the
// floor, and those at or below gevSingularValueThreshold), as a reading
// keeps the direction it reads first: the factor's pass takes the items'
// scores along them, so that their slopes and robust products take no
// pass of their own.
std::vector<trVector> qelHessianInversion::directionsToRead(
    const qelSvd& svd, const std::vector<bool>& withinFloor,
    const std::vector<unsigned long>& free, const Projection& p,
    unsigned long n) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  const qelVariables& singular = *svd.getSingularValues();
  std::vector<trVector> directions;
  for (unsigned long m = 0; m < withinFloor.size() && m < singular.size();
       ++m) {
    if (!withinFloor[m] && !(std::fabs(singular[m]) <= threshold)) continue;
    qelReal length = 0.0;
    const qelVariables d = qelFlatReaderParts::unitOverTheVariables(
        qelFlatReaderParts::columnOf(*svd.getV(), m), p.rows(), p.scales, free,
        n, &length);
    if (length > 0.0) directions.push_back(d);
  }
  return directions;
}

// The singular directions that the data may not determine, read along
// themselves: those within the floor of the readings, and those beyond it,
// at or below gevSingularValueThreshold, that follow a curved valley (at
// a point a little off the valley's floor, its curvature there is partly
// the gradient's). The inverse with their readings into found->matrix.
qelHessianInversion::Read qelHessianInversion::readNearlyFlat(
    const qelSvd& svd, const std::vector<qelReal>& rounding,
    const std::vector<bool>& withinFloor,
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    bool judged, const Projection& p, const qelUpwardCurvature::Over& over,
    qelInverse* found, qelError*& err) {
  const qelReal threshold =
      qelParameters::the()->getgevSingularValueThreshold();
  const qelMyMatrix* rows = p.rows();
  std::vector<unsigned long> read;
  std::vector<unsigned long> beyondFloor;
  const qelVariables& singular = *svd.getSingularValues();
  for (unsigned long m = 0; m < withinFloor.size(); ++m) {
    if (withinFloor[m]) {
      read.push_back(m);
      continue;
    }
    // Along a direction that the saddle check takes as curving upward the
    // point is a saddle, whatever valley the direction follows: no valley
    // reading changes that verdict.
    if (!(std::fabs(singular[m]) <= threshold)) continue;
    const bool saddle =
        qelUpwardCurvature::alongColumn(*svd.getU(), *svd.getV(), singular, m,
                                        p.projected.nRows) <
        -qelFlatDirectionReader::determinedTo * rounding[m];
    if (!saddle) beyondFloor.push_back(m);
  }
  std::vector<unsigned long> curved;
  if (valleysDeferred && !beyondFloor.empty() && active.gradient != nullptr) {
    found->valleysDeferred = true;
  } else if (!reader.curvedValleys(svd, beyondFloor, read, free, rows,
                                   p.scales, active, &curved, err)) {
    return Read::Failed;
  }
  read.insert(read.end(), curved.begin(), curved.end());
  std::sort(read.begin(), read.end());
  if (read.empty()) return Read::Nothing;
  // Where the matrix curves upward beyond the floor of the readings, the
  // point is a saddle, not a maximum: a direction within the rounding
  // says no more than where the optimiser stopped, and is not read.
  if (!found->saddles.empty()) {
    found->outcome = qelInverse::Outcome::Singular;
    return Read::Singular;
  }
  qelMyMatrix kept = qelPseudoInverse(svd, read);
  reader.identifiedBy(identification);
  reader.judgedAt(judged);
  if (!reader.readDirections(svd, read, rounding, free, rows, p.scales,
                             active, &kept, found, err)) {
    return Read::Failed;
  }
  qelSaddleCheck::addUpwardReadings(over, found);
  // Identification is judged at a maximum only: elsewhere a direction
  // within the rounding that the data do not determine says where the
  // optimiser stopped.
  for (const qelFlatReading& f : found->readings) {
    const bool untold = f.verdict == qelFlatReading::Verdict::Flat ||
                        f.verdict == qelFlatReading::Verdict::Unread;
    if (!judged && f.withinRounding && untold) {
      found->undetermined.clear();
      found->imprecise.clear();
      found->risen.clear();
      found->outcome = qelInverse::Outcome::Singular;
      return Read::Singular;
    }
  }
  // Nothing left to give a figure to.
  if (found->undetermined.size() == free.size()) {
    found->undetermined.clear();
    found->outcome = qelInverse::Outcome::Singular;
    return Read::Singular;
  }
  found->matrix = std::move(kept);
  return Read::Done;
}

bool qelHessianInversion::figuresOf(
    const qelMyMatrix& matrix, const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& pivots, const qelActiveSet& active,
    qelMyMatrix* inverse, std::vector<unsigned long>* withoutVariance,
    qelError*& err) {
  *inverse = qelMyMatrix(free.size(), free.size(), 0.0);
  withoutVariance->clear();
  std::vector<unsigned long> reduced;
  std::vector<unsigned long> at;
  for (unsigned long a = 0; a < free.size(); ++a) {
    if (std::find(pivots.begin(), pivots.end(), free[a]) != pivots.end()) {
      continue;
    }
    reduced.push_back(free[a]);
    at.push_back(a);
  }
  if (reduced.empty()) return true;
  qelActiveSet other = active;
  other.hessian = &matrix;
  Projection p;
  if (!project(reduced, other, &p, err)) return false;
  const unsigned long k = p.projected.nRows;
  if (k == 0) return true;
  qelMyMatrix decomposed = p.projected;
  qelSvd svd(&decomposed);
  svd.computeSvd(err);
  if (err != NULL) return reportError(err);
  if (!svd.isSuccessful()) return false;
  const qelMyMatrix& u = *svd.getU();
  const qelMyMatrix& v = *svd.getV();
  const qelVariables& w = *svd.getSingularValues();
  qelReal largest = 0.0;
  for (qelReal e : w) largest = std::max(largest, std::fabs(e));
  // The rounding of the matrix's sums, as the inversion takes it.
  const qelReal floor =
      std::max(roundingOfSums(p.projected, active.value),
               qelEPSILON * static_cast<qelReal>(k) * largest);
  qelMyMatrix m(k, k, 0.0);
  std::vector<qelVariables> dropped;
  for (unsigned long c = 0; c < w.size(); ++c) {
    if (!(std::fabs(w[c]) > floor)) {
      qelVariables y(k, 0.0);
      for (unsigned long r = 0; r < k; ++r) y[r] = v.rowPtr[r][c];
      dropped.push_back(y);
      continue;
    }
    for (unsigned long r = 0; r < k; ++r) {
      for (unsigned long s = 0; s < k; ++s) {
        m.rowPtr[r][s] += v.rowPtr[r][c] * u.rowPtr[s][c] / w[c];
      }
    }
  }
  if (!toVariables(p, &m, err)) return reportError(err);
  for (unsigned long a = 0; a < reduced.size(); ++a) {
    for (unsigned long b = 0; b < reduced.size(); ++b) {
      inverse->rowPtr[at[a]][at[b]] = m.rowPtr[a][b];
    }
  }
  // The variables that a dropped direction carries, each in its
  // equilibrated unit.
  for (const qelVariables& y : dropped) {
    qelVariables x(reduced.size(), 0.0);
    for (unsigned long a = 0; a < reduced.size(); ++a) {
      qelReal s = y.size() == reduced.size() && !p.constrained ? y[a] : 0.0;
      if (p.constrained) {
        for (unsigned long r = 0; r < p.zt.nRows; ++r) {
          s += p.zt.rowPtr[r][a] * y[r];
        }
      }
      x[a] = s;
    }
    qelReal top = 0.0;
    for (qelReal e : x) top = std::max(top, std::fabs(e));
    for (unsigned long a = 0; a < reduced.size(); ++a) {
      if (std::fabs(x[a]) > 0.1 * top) withoutVariance->push_back(reduced[a]);
    }
  }
  std::sort(withoutVariance->begin(), withoutVariance->end());
  withoutVariance->erase(
      std::unique(withoutVariance->begin(), withoutVariance->end()),
      withoutVariance->end());
  return true;
}

// D Z m Z' D over the free variables: the inverse on the projected
// directions in the variables' units.
bool qelHessianInversion::toVariables(const Projection& p, qelMyMatrix* m,
                                      qelError*& err) {
  if (p.constrained) {
    const qelMyMatrix right =
        productOf(mult, *m, p.zt, p.zt.nRows, p.zt.nCols, err);
    if (err != NULL) return false;
    *m = productOf(multATranspB, p.zt, right, p.zt.nCols, p.zt.nCols, err);
    if (err != NULL) return false;
  }
  qelScaleSymmetrically(*m, p.scales);
  return true;
}

qelInverse qelHessianInversion::withPivotsFixed(
    const std::vector<unsigned long>& free, const qelActiveSet& active,
    bool judged, qelScoreIdentification::Finding identified,
    const qelInverse& whole, const qelMyMatrix& projected,
    const qelVariables& singular, const qelVariables& scales,
    const qelMyMatrix* zt, qelError*& err) {
  const auto listed = [](const std::vector<unsigned long>& v,
                         unsigned long i) {
    return std::find(v.begin(), v.end(), i) != v.end();
  };
  std::vector<unsigned long> reduced;
  bool othersLeft = false;
  for (unsigned long i : free) {
    if (listed(identified.pivots, i)) continue;
    reduced.push_back(i);
    othersLeft = othersLeft || !listed(identified.members, i);
  }
  qelInverse found;
  if (othersLeft) {
    found = invert(reduced, active, judged, false, err);
    if (found.outcome == qelInverse::Outcome::Failed) return found;
  } else {
    // The invariances carry every free variable: nothing is left to give
    // a figure to.
    found.outcome = qelInverse::Outcome::Singular;
    found.invariancesCarryAll = true;
  }
  found.decomposed = whole.decomposed;
  found.smallest = whole.smallest;
  found.largest = std::max(found.largest, whole.largest);
  // The reports list each invariance under a singular value of the
  // equilibrated Hessian over the free variables, as they list its other
  // singular directions: the invariances, in increasing order of the
  // curvature that it gives them, take its smallest singular values in
  // increasing order.
  std::vector<std::pair<qelReal, unsigned long> > curvatures;
  for (unsigned long l = 0; l < identified.directions.size(); ++l) {
    const qelVariables& d = identified.directions[l];
    qelVariables y(free.size(), 0.0);
    for (unsigned long a = 0; a < free.size(); ++a) {
      y[a] = d[free[a]] / scales[a];
    }
    qelVariables z = y;
    if (zt != NULL) {
      z.assign(zt->nRows, 0.0);
      multVec(*zt, y, z, err);
      if (err != NULL) {
        reportError(err);
        return qelInverse();
      }
    }
    qelReal squares = 0.0;
    qelReal curvature = 0.0;
    for (unsigned long b = 0; b < z.size(); ++b) {
      squares += z[b] * z[b];
      for (unsigned long c = 0; c < z.size(); ++c) {
        curvature += z[b] * projected.rowPtr[b][c] * z[c];
      }
    }
    curvatures.emplace_back(
        squares > 0.0 ? std::fabs(curvature) / squares : 0.0, l);
  }
  std::sort(curvatures.begin(), curvatures.end());
  std::vector<qelReal> smallest;
  for (qelReal w : singular) smallest.push_back(std::fabs(w));
  std::sort(smallest.begin(), smallest.end());
  for (unsigned long j = 0; j < curvatures.size(); ++j) {
    const qelReal key =
        j < smallest.size() ? smallest[j] : curvatures[j].first;
    found.directions.insert(
        std::make_pair(key, identified.directions[curvatures[j].second]));
  }
  std::vector<unsigned long> moved;
  if (found.outcome == qelInverse::Outcome::Done) {
    moved = qelScoreIdentification::movedByNormalisation(
        identified, reduced, found.matrix,
        qelFlatDirectionReader::figurePrecision);
    // The inverse over `free`, zeros in the pivots' rows and columns.
    qelMyMatrix over(free.size(), free.size(), 0.0);
    for (unsigned long a = 0, ra = 0; a < free.size(); ++a) {
      if (listed(identified.pivots, free[a])) continue;
      for (unsigned long b = 0, rb = 0; b < free.size(); ++b) {
        if (listed(identified.pivots, free[b])) continue;
        over.rowPtr[a][b] = found.matrix.rowPtr[ra][rb];
        ++rb;
      }
      ++ra;
    }
    found.matrix = std::move(over);
  }
  found.undetermined.insert(found.undetermined.end(),
                            identified.members.begin(),
                            identified.members.end());
  found.undetermined.insert(found.undetermined.end(), moved.begin(),
                            moved.end());
  std::sort(found.undetermined.begin(), found.undetermined.end());
  found.undetermined.erase(
      std::unique(found.undetermined.begin(), found.undetermined.end()),
      found.undetermined.end());
  found.movedByNormalisation = std::move(moved);
  found.invariances = std::move(identified);
  return found;
}

// The equilibration of the Hessian over the free variables: each
// variable in units of its own curvature. A row without a diagonal is
// scaled by its coupling to the others, which at a maximum is the rounding
// of the Hessian (|H_ij|^2 <= H_ii H_jj): that would make noise a
// curvature of order 1 and every direction a saddle. Such a variable is
// measured in its reach, as the function does not see it within its own
// units; so is one whose curvature gives it a unit beyond its reach (a
// nest's coefficient beside an alpha a hair above 0, where the nest holds
// one alternative in some rows): in its own units it would look
// determined, though the data at the point cannot tell where in its box
// it lies.
qelVariables qelHessianInversion::equilibrationOf(
    const qelMyMatrix& restricted, const std::vector<unsigned long>& free,
    const qelActiveSet& active) {
  qelVariables scales = qelSymmetricScales(restricted);
  for (unsigned long a = 0; a < free.size(); ++a) {
    const unsigned long i = free[a];
    const qelReal diagonal = std::fabs(active.hessian->rowPtr[i][i]);
    const qelReal r =
        qelVanishingCurvature::reach(active.point[i], active.lower[i],
                                     active.upper[i]);
    if (qelVanishingCurvature::measuredInReach(diagonal, r)) scales[a] = r;
  }
  return scales;
}

// The singular directions within the floor of the readings (their value
// within the rounding along them over the precision of a reading), with
// the largest singular value and the floor of the smallest into found.
std::vector<bool> qelHessianInversion::withinFloorOf(
    const qelSvd& svd, const std::vector<qelReal>& rounding,
    qelInverse* found) {
  const qelVariables& w = *svd.getSingularValues();
  std::vector<bool> withinFloor(w.size(), false);
  qelReal smallestAbs = qelMaxReal;
  for (unsigned long m = 0; m < w.size(); ++m) {
    const qelReal readBelow =
        rounding[m] / qelFlatDirectionReader::readPrecision;
    withinFloor[m] = !(std::fabs(w[m]) > readBelow);
    found->largest = std::max(found->largest, std::fabs(w[m]));
    if (std::fabs(w[m]) < smallestAbs) {
      smallestAbs = std::fabs(w[m]);
      found->smallestReadFloor = readBelow;
    }
  }
  return withinFloor;
}

qelReal qelHessianInversion::roundingOfSums(const qelMyMatrix& projected,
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

// The rounding that the terms of an analytic Hessian give along direction
// m of the decomposition (y = Z v_m over the free variables, in their
// equilibrated units): entry (i, j) sums terms whose sizes total w s_i s_j
// per item of weight w, and rounds by about eps W s_i s_j over the items,
// W the root of the sum of their squared weights, whatever its own size;
// along y that is eps W (sum_a |y_a| D_a s_a)^2, times a margin. 0 where
// the sizes are not known.
qelReal qelHessianInversion::roundingOfTerms(
    const qelMyMatrix& v, unsigned long m,
    const std::vector<unsigned long>& free, const qelVariables& scales,
    const qelMyMatrix* zt, const qelActiveSet& active) {
  const std::vector<qelReal>* sizes = active.hessianTermSizes;
  if (sizes == nullptr) return 0.0;
  qelReal along = 0.0;
  for (unsigned long a = 0; a < free.size() && a < scales.size(); ++a) {
    qelReal y = 0.0;
    if (zt == NULL) {
      y = (a < v.nRows) ? v.rowPtr[a][m] : 0.0;
    } else {
      for (unsigned long b = 0; b < zt->nRows && b < v.nRows; ++b) {
        y += zt->rowPtr[b][a] * v.rowPtr[b][m];
      }
    }
    const unsigned long i = free[a];
    if (i < sizes->size()) along += std::fabs(y) * scales[a] * (*sizes)[i];
  }
  return hessianTermMargin * qelEPSILON * active.hessianWeightsRoot * along *
         along;
}

void qelHessianInversion::addProbabilityRounding(
    const qelMyMatrix& v, const std::vector<unsigned long>& free,
    const Projection& p, const qelActiveSet& active,
    std::vector<qelReal>* rounding) const {
  if (classProbabilities.empty() || active.hessian == nullptr) return;
  const qelMyMatrix& h = *active.hessian;
  const qelMyMatrix* zt = p.rows();
  // The positions in `free` of the probabilities.
  std::vector<unsigned long> at;
  for (unsigned long a = 0; a < free.size() && a < p.scales.size(); ++a) {
    if (free[a] < h.nRows &&
        std::binary_search(classProbabilities.begin(),
                           classProbabilities.end(), free[a])) {
      at.push_back(a);
    }
  }
  if (at.size() < 2) return;
  const unsigned long k = rounding->size();
  for (unsigned long m = 0; m < k && m < v.nCols; ++m) {
    // The part of the direction on the probabilities, equilibrated.
    std::vector<qelReal> y(at.size(), 0.0);
    for (unsigned long r = 0; r < at.size(); ++r) {
      const unsigned long a = at[r];
      if (zt == nullptr) {
        y[r] = a < v.nRows ? v.rowPtr[a][m] : 0.0;
      } else {
        for (unsigned long b = 0; b < zt->nRows && b < v.nRows; ++b) {
          y[r] += zt->rowPtr[b][a] * v.rowPtr[b][m];
        }
      }
    }
    qelReal q = 0.0;
    for (unsigned long r = 0; r < at.size(); ++r) {
      for (unsigned long c = 0; c < at.size(); ++c) {
        q += y[r] * p.scales[at[r]] * h.rowPtr[free[at[r]]][free[at[c]]] *
             p.scales[at[c]] * y[c];
      }
    }
    if (q < 0.0 && std::isfinite(q)) (*rounding)[m] = std::max((*rounding)[m], -q);
  }
}

// The rounding of the sums moves every singular value alike, by up to
// their own rounding over the whole matrix. That of finite differences
// lies in the entries they computed, as their asymmetry A shows: along a
// direction v of the decomposition it moves the singular value by about
// v'Ev, E of entries of A's sizes and signs unknown, sqrt(sum_ij A_ij^2
// v_i^2 v_j^2); the asymmetry of differences over a nearly flat pair is
// that of the pair's rows and columns, and leaves the directions that do
// not cross them known to their own rounding.
std::vector<qelReal> qelHessianInversion::roundingAlong(
    const qelMyMatrix& projected, const qelMyMatrix& v,
    const std::vector<unsigned long>& free, const qelVariables& scales,
    const qelMyMatrix* zt, const qelActiveSet& active) {
  const unsigned long k = projected.nRows;
  const qelReal sums = roundingOfSums(projected, active.value);
  std::vector<qelReal> rounding(k, sums);
  const qelMyMatrix* asymmetry = active.asymmetry;
  if (asymmetry == nullptr || active.hessian == nullptr ||
      asymmetry->nRows != active.hessian->nRows) {
    for (unsigned long m = 0; m < k; ++m) {
      const qelReal r =
          std::max(sums, roundingOfTerms(v, m, free, scales, zt, active));
      rounding[m] = std::isfinite(r) ? r : 0.0;
    }
    return rounding;
  }
  // The asymmetry over the free variables, equilibrated, and projected
  // as the Hessian is.
  qelMyMatrix a(free.size(), free.size());
  for (unsigned long i = 0; i < free.size(); ++i) {
    for (unsigned long j = 0; j < free.size(); ++j) {
      a.rowPtr[i][j] =
          asymmetry->rowPtr[free[i]][free[j]] * scales[i] * scales[j];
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
