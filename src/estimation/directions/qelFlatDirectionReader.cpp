// The singular directions of the variance-covariance step whose figures
// the rounding of the Hessian that measured them could move, each read
// along itself from the log-likelihood's values (qelCurvatureAlongDirection):
// those whose curvature the data determine take it into the inverse, with
// the couplings that differences of the gradient give where the Hessian
// came from finite differences; those along which the log-likelihood does
// not change within its rounding, or whose curvature no matrix in double
// precision holds beside the others, take the figures of the variables
// whose variance they carry a material part of. Called by
// the inversion of the Hessian (qelHessianInversion). The readings along
// a curved valley are in qelFlatDirectionReaderValleys.cpp.

#include "qelFlatDirectionReader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelDotProduct.h"
#include "qelEqualityMoves.h"
#include "qelFlatDirectionReaderParts.h"
#include "qelLagrangian.h"
#include "qelMyMatrix.h"
#include "qelParameters.h"
#include "qelProbeAlongVariable.h"
#include "qelScoreIdentification.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"
#include "trFunction.h"

using namespace qelFlatReaderParts;

qelFlatDirectionReader::qelFlatDirectionReader(qelLagrangian& lagrangian)
    : lagrangian(lagrangian) {}

// K + w w' / c, and the variances' errors that a curvature read to e
// makes, w_a^2 e / c^2 (over the free variables, zt as for variancesOf),
// into uncertain.
void qelFlatDirectionReader::addDirection(const Read& along,
                                          const qelMyMatrix* zt, qelMyMatrix* K,
                                          std::vector<qelReal>* uncertain) {
  const std::vector<qelReal>& w = along.refined.w;
  const qelReal c = along.curvature;
  for (unsigned long p = 0; p < K->nRows; ++p) {
    for (unsigned long q = 0; q < K->nCols; ++q) {
      K->rowPtr[p][q] += w[p] * w[q] / c;
    }
  }
  const std::vector<qelReal> u = overTheFree(w, zt);
  for (unsigned long a = 0; a < uncertain->size(); ++a) {
    (*uncertain)[a] += u[a] * u[a] * along.error / (c * c);
  }
}


bool qelFlatDirectionReader::readAlongItself(ReadingContext& reader,
                                             const qelMyMatrix& others,
                                             bool actions, Read* along,
                                             qelFlatReading* flat,
                                             qelError*& err) {
  bool withActions = actions;
  qelReal guess = std::fabs(flat->singularValue);
  // The reading of the pass before, whose rounding a pass at a like step
  // takes; whether its action showed the function quadratic over its
  // step, and the spurious curvature that the errors of the inverse on
  // the others leave along the direction that it gave. Where that
  // curvature moves no figure, the direction is the one that the others
  // leave, and the pass along it needs no action of its own.
  qelCurvatureAlongDirection::Reading before;
  bool settled = false;
  qelReal spurious = 0.0;
  for (int pass = 1; pass <= maximumPasses; ++pass) {
    flat->passes = pass;
    const trVector d = reader.over(along->v);
    flat->reading = qelCurvatureAlongDirection::measure(
        reader.value, reader.active->point, reader.fx, reader.rounding, d,
        reader.active->lower, reader.active->upper, guess, err,
        pass > 1 ? &before : nullptr);
    if (err != NULL) return false;
    flat->values += flat->reading.values;
    if (!flat->reading.measured) return true;
    // A rise that the values tell is one the data give, whichever pass
    // read it.
    if (flat->reading.riseTold() && flat->reading.rise > along->shownRise) {
      along->shownRise = flat->reading.rise;
      along->shownRisePoint = flat->reading.risePoint;
      along->shownRiseAbove = flat->reading.rise;
    }
    along->curvature = flat->reading.curvature;
    along->error = flat->reading.error;
    along->refined.w = along->v;
    along->refined.others = 0.0;
    // Whether the line's drops may be those of a line that leaves a curved
    // valley: a pass that takes differences of the gradient checks it
    // with theirs, one that takes none with two gradients of its own.
    const bool candidate = pass == 1 && valleyCandidate(reader, *flat);
    bool alongValley = false;
    const auto followValley = [&](const trVector* ends) {
      bool curves = false;
      if (!valleyCurves(reader, *along, flat, ends, &curves, err)) return false;
      return !curves ||
             readAlongValley(reader, others, along, flat, &alongValley, err);
    };
    const bool tilted = pass > 1 || tiltMovesAFigure(reader, *flat, &withActions);
    if (!withActions || !tilted) {
      return !candidate || followValley(nullptr);
    }
    if (pass > 1 && leftByOthers(flat->reading, settled, spurious)) {
      DEBUG_MESSAGE("The singular value "
                    << flat->singularValue
                    << " read along the direction that the others leave "
                       "(pass "
                    << pass << "): " << flat->reading.curvature << " (error "
                    << flat->reading.error << "; the inverse on the "
                    << "others leaves " << spurious << ") at a step of "
                    << flat->reading.step << ", drops "
                    << flat->reading.dropAtStep << " and "
                    << flat->reading.dropAtHalf << ", rounding "
                    << flat->reading.rounding);
      return true;
    }
    if (pass == 1 && !candidate && defersCouplings(*flat)) {
      along->couplingsDeferred = true;
      return true;
    }
    before = flat->reading;
    trVector action;
    qelReal change = 0.0;
    trVector ends[2];
    const Couplings couplings =
        readCouplings(reader, d, flat, &action, &change, ends, err);
    if (couplings == Couplings::Failed) return err == NULL;
    const bool acted = couplings == Couplings::Read;
    if (candidate) {
      if (!followValley(acted ? ends : nullptr)) return false;
      if (alongValley) return true;
    }
    if (!acted) return true;
    settled = change <= passAgreement;
    spurious = refineByAction(reader, others, action, pass, along, *flat);
    // Once what the other directions take is small beside what is left,
    // the direction is the one that they leave.
    if (flat->reading.flat() ||
        !(std::fabs(along->refined.others) >
          passAgreement * std::fabs(flat->reading.curvature)) ||
        pass == maximumPasses) {
      return true;
    }
    std::vector<qelReal> next = along->refined.w;
    const qelReal length = std::sqrt(qelDot(next, next));
    if (!(length > 0.0) || !std::isfinite(length)) return true;
    for (qelReal& e : next) e /= length;
    along->v = next;
    spurious /= length * length;
    if (along->curvature > 0.0) guess = along->curvature / (length * length);
  }
  return true;
}

qelFlatDirectionReader::Couplings qelFlatDirectionReader::readCouplings(
    ReadingContext& reader, const trVector& d, qelFlatReading* flat,
    trVector* action, qelReal* change, trVector* ends, qelError*& err) {
  if (flat->reading.oneSided && reader.g0.empty()) {
    trVector at = reader.active->point;
    if (!lagrangian.gradient(at, &reader.g0, err)) {
      reader.g0.clear();
      return Couplings::Failed;
    }
    ++flat->gradients;
  }
  const bool acted = qelCurvatureAlongDirection::action(
      reader.gradient, reader.active->point, reader.g0, d, flat->reading,
      action, err, change, ends);
  if (err != NULL) return Couplings::Failed;
  flat->gradients += 4;
  return acted ? Couplings::Read : Couplings::Unread;
}

bool qelFlatDirectionReader::defersCouplings(const qelFlatReading& flat) const {
  return !atMaximum && flat.withinRounding && flat.reading.flat();
}

bool qelFlatDirectionReader::readDeferredCouplings(ReadingContext& reader,
                                                   const qelMyMatrix& others,
                                                   Read* along,
                                                   qelFlatReading* flat,
                                                   qelError*& err) {
  along->couplingsDeferred = false;
  const trVector d = reader.over(along->v);
  trVector action;
  qelReal change = 0.0;
  const Couplings couplings =
      readCouplings(reader, d, flat, &action, &change, nullptr, err);
  if (couplings == Couplings::Failed) return err == NULL;
  if (couplings == Couplings::Read) {
    refineByAction(reader, others, action, 1, along, *flat);
  }
  // The curvature and error that judgeReading took from the pass alone.
  flat->curvature = along->curvature;
  flat->error = along->error;
  return true;
}

// An analytic Hessian's direction is tilted by its couplings' rounding
// over the gaps to the other singular values, tilt^2 gap of spurious
// curvature, and on a variable whose component is u, of a variance
// 1 + u^2 / c in these units, (2 u tilt + tilt^2) / c of spurious
// variance, at most tilt / sqrt(c) + tilt^2 / c of it (at u near
// sqrt(c)), half that of its standard error: where both are far within
// what the figures need, the direction it gives is the one that the
// others leave. A reading that tells the Hessian wrong along the direction
// beyond the rounding that it claims there shows that the Hessian's sums
// round beyond what their terms were taken to give: its direction is then
// not known either, and the couplings are read.
bool qelFlatDirectionReader::tiltMovesAFigure(const ReadingContext& reader,
                                              const qelFlatReading& flat,
                                              bool* withActions) {
  if (reader.tilt < 0.0) return true;
  const qelReal c = std::fabs(flat.reading.curvature);
  const qelReal t2 = reader.tilt * reader.tilt;
  const qelReal spread = (t2 > 0.0) ? 0.5 * (std::sqrt(t2 / c) + t2 / c) : 0.0;
  const bool tilted =
      t2 * reader.gap > readPrecision * c || !(spread <= figurePrecision);
  // A tilt that could move a figure is read, whatever the singular value
  // beside the rounding along the direction itself.
  if (tilted) *withActions = true;
  if (!boundBroken(flat)) return tilted;
  DEBUG_MESSAGE("The singular value "
                << flat.singularValue << ": its values read "
                << flat.reading.curvature << " (error " << flat.reading.error
                << "), beyond the rounding " << flat.floor / determinedTo
                << " that the Hessian claims along it: its couplings are "
                   "read");
  *withActions = true;
  return true;
}

// Along v itself, the values; across, the action: the direction refined,
// its curvature and error, and what the inverse's errors leave along it,
// returned. At least what the couplings' own precision leaves of the part
// that the others took: a correction known to readPrecision tilts the
// direction by that much of itself, readPrecision^2 of that part in
// curvature (a pair beside a large mean, whose gradients carry the
// rounding of their utilities, leaves 1e-12 where the inverse's errors
// give 6e-15).
qelReal qelFlatDirectionReader::refineByAction(const ReadingContext& reader,
                                               const qelMyMatrix& others,
                                               const trVector& action,
                                               int pass, Read* along,
                                               const qelFlatReading& flat) {
  const std::vector<qelReal> r = reader.projected(action);
  along->refined = refinedAlong(along->v, r, others);
  const qelReal spurious =
      std::max(reader.spuriousAlong(r),
               readPrecision * readPrecision * std::fabs(along->refined.others));
  along->curvature = flat.reading.curvature - along->refined.others;
  // The other directions' part is known to the precision of K, whose
  // directions are left unread.
  along->error =
      flat.reading.error + readPrecision * std::fabs(along->refined.others);
  DEBUG_MESSAGE("The singular value "
                << flat.singularValue << " read along its direction (pass "
                << pass << "): " << flat.reading.curvature << " (error "
                << flat.reading.error << ") at a step of " << flat.reading.step
                << (flat.reading.oneSided ? " (on one side)" : "")
                << (flat.reading.boxed ? " (as far as the box allows)" : "")
                << ", drops " << flat.reading.dropAtStep << " and "
                << flat.reading.dropAtHalf << ", rounding "
                << flat.reading.rounding << ", slope " << flat.reading.slope
                << ", of which the other directions take "
                << along->refined.others << ", their inverse's errors leaving "
                << spurious << " along the direction refined");
  return spurious;
}

// Values that stay within their rounding along a direction that the
// observations' scores show beyond theirs (a pair that the data determine
// beside a large mean, at utilities whose values carry the rounding of
// their terms) tell no curvature because they cannot, not because the
// data leave it open: no matrix in double precision holds it, as its
// values do not.
void qelFlatDirectionReader::scoresShowIt(const ReadingContext& reader,
                                          const trVector& d, Read* along,
                                          qelFlatReading* flat) const {
  const qelActiveSet& active = *reader.active;
  const bool flatValues = flat->verdict == qelFlatReading::Verdict::Flat &&
                          flat->reading.measured && !flat->reading.boxed;
  // A reading that found no step at all, where the rounding of the values
  // grows with the coefficients beyond what the drops at its own standard
  // error can be told from.
  const bool unread = flat->verdict == qelFlatReading::Verdict::Unread &&
                      flat->reading.values > 0;
  if (identification == nullptr || (!flatValues && !unread)) return;
  qelReal fraction = 0.0;
  qelReal bound = 0.0;
  qelReal curvature = 0.0;
  if (identification->along(active.point, qelVariables(d.begin(), d.end()),
                            active.gradients, &fraction, &bound,
                            &curvature) !=
      qelScoreIdentification::Along::Identified) {
    return;
  }

  if (unread) {
    // The curvature that the scores give, known to its order only.
    along->curvature = curvature;
    along->error = curvature;
    along->refined.w = along->v;
    along->refined.others = 0.0;
    flat->curvature = curvature;
    flat->error = curvature;
  }
  flat->verdict = qelFlatReading::Verdict::BeyondPrecision;
  flat->scoresShowIt = true;
  flat->scoresFraction = fraction;
  flat->scoresBound = bound;
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue
                << ": its values tell no curvature within their rounding, "
                << flat->reading.rounding << ", but the scores show it ("
                << fraction << " of their largest, beyond " << bound
                << "): beyond double precision");
}

// Along a nearly flat direction, the values at the point carry the
// rounding of terms that grow with the coefficients (a pair of opposite
// coefficients of 1e9 beside columns of 1e3): where the rounding that the
// reading measured at its farthest point, taken to the sizes of the
// coefficients at the point, could reach the last digit that the reports
// give of the log-likelihood, it is measured at the point (three values),
// and the words say it there, whatever the verdict (a maximum whose
// reported value lies above an exact fit's by that rounding); so too where
// no matrix holds the direction and its reading found no step. Every reading keeps the rounding
// near the point that it tells, for the steps that move the point.
bool qelFlatDirectionReader::noteRoundingAtPoint(ReadingContext& reader,
                                                 const trVector& d,
                                                 qelFlatReading* flat,
                                                 qelError*& err) const {
  const qelActiveSet& active = *reader.active;
  const long decimals = qelParameters::the()->getgevDecimalDigitsStats();
  const qelReal digit =
      0.5 * std::pow(10.0, -static_cast<qelReal>(std::max(0L, decimals)));
  qelReal atPoint = 0.0;
  qelReal atFar = 0.0;
  for (unsigned long i = 0; i < active.point.size() && i < d.size(); ++i) {
    atPoint += std::fabs(active.point[i]);
    atFar += std::fabs(active.point[i]) + flat->reading.step * std::fabs(d[i]);
  }
  const qelReal estimate =
      (atFar > 0.0) ? flat->reading.rounding * atPoint / atFar : 0.0;
  flat->roundingNearPoint = std::max(estimate, reader.rounding);
  // Whatever the verdict, a rounding that could reach the digits printed
  // is said with the log-likelihood that it moves: a point read as the
  // maximum may then report a value above it by that much.
  const bool beyond = flat->verdict == qelFlatReading::Verdict::BeyondPrecision;
  if (!flat->reading.measured && !beyond) return true;
  if (flat->reading.measured && !(flat->roundingNearPoint > digit)) {
    return true;
  }
  // The point is the same for every direction of the context: one
  // measure serves them all.
  if (reader.spreadAtPoint < 0.0) {
    reader.spreadAtPoint = qelCurvatureAlongDirection::roundingAt(
        reader.value, active.point, reader.fx, active.lower, active.upper, err);
    if (err != NULL) return false;
    flat->values += 3;
  }
  flat->roundingAtPoint = std::max(reader.spreadAtPoint, reader.rounding);
  flat->roundingNearPoint = flat->roundingAtPoint;
  DEBUG_MESSAGE("The values' rounding at the point: " << flat->roundingAtPoint);
  return true;
}

// The coupling of directions m and o through the Hessian's rounding is at
// most the geometric mean of that rounding along each (for the terms'
// sizes, the product of their sums along each, as along one direction
// their square; for the sums' own rounding, which moves every direction
// alike, that rounding); over the gap between their singular values it
// tilts m toward o. The tilt's square summed over the others, and the
// spurious curvature that it leaves along m, tilt^2 gap summed over them,
// whose ratio stands for the gap.
void qelFlatDirectionReader::tiltOf(const qelVariables& w,
                                    const std::vector<qelReal>& rounding,
                                    unsigned long m, ReadingContext* reader) {
  qelReal tilt2 = 0.0;
  qelReal spurious = 0.0;
  for (unsigned long o = 0; o < w.size() && o < rounding.size(); ++o) {
    if (o == m) continue;
    const qelReal gap = std::fabs(std::fabs(w[o]) - std::fabs(w[m]));
    const qelReal coupling = std::sqrt(rounding[m] * rounding[o]);
    if (!(gap > 0.0)) {
      tilt2 = qelMaxReal;
      spurious = qelMaxReal;
      break;
    }
    const qelReal t = coupling / gap;
    tilt2 += t * t;
    spurious += t * t * gap;
  }
  if (!std::isfinite(tilt2) || !std::isfinite(spurious)) {
    tilt2 = qelMaxReal;
    spurious = qelMaxReal;
  }
  reader->tilt = std::sqrt(tilt2);
  reader->gap = (tilt2 > 0.0) ? spurious / tilt2 : 0.0;
}

bool qelFlatDirectionReader::boundBroken(const qelFlatReading& flat) {
  const Reading& r = flat.reading;
  if (!r.measured || r.flat() || !(flat.floor > 0.0)) return false;
  const qelReal claimed = flat.floor / determinedTo;
  return std::fabs(r.curvature - flat.singularValue) > claimed + r.error;
}

bool qelFlatDirectionReader::leftByOthers(const Reading& reading, bool settled,
                                          qelReal spurious) {
  // What the couplings of this pass would take is about the spurious
  // curvature: within the precision that the directions left unread are
  // known to, or within the reading's own error, it moves no figure.
  const qelReal c = std::fabs(reading.curvature);
  if (!(spurious <= std::max(readPrecision * c, reading.error))) return false;
  // The direction is then the one that the others leave where the action
  // it came from was quadratic over its step; and values that tell no
  // curvature need no couplings to tell one (they would only take from
  // it).
  return settled || c <= reading.error;
}

void qelFlatDirectionReader::judgeReading(const ReadingContext& reader,
                                          const Read& along, qelReal largest,
                                          qelFlatReading* flat,
                                          qelReal* riseMeasure) {
  const Reading& reading = flat->reading;
  // The direction read last, over the variables in their units.
  qelReal length = 0.0;
  flat->direction = reader.unitOver(along.v, &length);
  flat->directionLength = length;
  flat->curvature = along.curvature;
  flat->error = along.error;
  flat->verdict = qelCurvatureAlongDirection::verdictOf(
      reading, along.curvature, along.error, largest);
  // The point is not a maximum along it where the log-likelihood is higher
  // along it beyond rounding; per standard error where the values tell a
  // curvature (whether or not a matrix holds it), the slope read. A
  // direction whose curvature the values do not tell has no standard
  // error to measure the rise or its slope in.
  if (reading.measured && reading.risen()) {
    flat->rise = reading.rise;
    const bool curved = qelCurvatureAlongDirection::tellsCurvature(
        reading, along.curvature, along.error);
    if (curved && along.curvature > 0.0) {
      flat->riseAt = std::fabs(reading.riseAt) * std::sqrt(along.curvature);
      *riseMeasure = std::max(
          *riseMeasure, std::fabs(reading.slope) / std::sqrt(along.curvature));
    }
  }
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue << ": " << flat->verdictName()
                << ", curvature " << flat->curvature << " (error "
                << flat->error << "), " << flat->values << " values and "
                << flat->gradients << " gradients");
}

qelFlatDirectionReader::ReadingContext qelFlatDirectionReader::contextAt(
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const qelActiveSet& active) {
  ReadingContext reader;
  reader.value = [this](trVector& at, qelReal* f, qelError*& e) {
    return lagrangian.value(at, f, e);
  };
  reader.gradient = [this](trVector& at, trVector* g, qelError*& e) {
    return lagrangian.gradient(at, g, e);
  };
  reader.active = &active;
  reader.free = &free;
  reader.zt = zt;
  reader.scales = &scales;
  reader.n = active.point.size();
  return reader;
}

bool qelFlatDirectionReader::readDirections(
    const qelSvd& svd, const std::vector<unsigned long>& read,
    const std::vector<qelReal>& rounding,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const qelActiveSet& active,
    qelMyMatrix* inverse, qelInverse* found, qelError*& err) {
  const qelMyMatrix& v = *svd.getV();
  const qelVariables& w = *svd.getSingularValues();
  ReadingContext reader = contextAt(free, zt, scales, active);
  // The Lagrangian's value and rounding at the point (the objective's
  // value there is known).
  trVector point = active.point;
  reader.fx = active.value;
  if (!lagrangian.constraintTerms(point, &reader.fx, err)) return err == NULL;
  // The rounding of the values is measured where each reading reads them:
  // at the point, no value is known closer than its own last place.
  reader.rounding = qelEPSILON * std::fabs(reader.fx);
  // A Hessian that finite differences made carries components of its
  // other directions in each of its flat ones: differences of the
  // gradient find the direction that the others leave. So does an
  // analytic one in a direction within its rounding, whose components of
  // that rounding a reading that steps to the box would see, and whose
  // couplings with another such direction are all rounding. Above its
  // rounding an analytic Hessian knows its directions.
  const bool fromDifferences = active.asymmetry != nullptr;
  // The inverse on the other directions, which each direction that the
  // data determine joins in turn, the best determined first: a direction
  // read later is read against every one before it (the bordering of the
  // inverse, one direction at a time).
  qelMyMatrix& others = *inverse;
  reader.others = &others;
  std::vector<unsigned long> order(read.size());
  for (unsigned long r = 0; r < read.size(); ++r) order[r] = r;
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned long a, unsigned long b) {
                     return std::fabs(w[read[a]]) > std::fabs(w[read[b]]);
                   });
  reader.addUnreadTerms(svd, read, rounding);
  Added added;
  added.open.assign(free.size(), 0.0);
  added.risen.assign(free.size(), 0.0);
  added.beyond.assign(free.size(), 0.0);
  std::vector<qelReal> uncertain(free.size(), 0.0);
  std::vector<unsigned long> unread;
  // Each variable's own curvature in these units: 1, but for a variable
  // that the equilibration measures in its reach, the Hessian having no
  // diagonal for it.
  std::vector<qelReal> own(free.size(), 1.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    own[a] = std::fabs(active.hessian->rowPtr[free[a]][free[a]]) *
             scales[a] * scales[a];
  }
  const auto inReach = [&own](unsigned long a) { return own[a] < 0.5; };
  for (const unsigned long r : order) {
    const unsigned long m = read[r];
    qelFlatReading flat;
    flat.singularValue = w[m];
    flat.floor = determinedTo * rounding[m];
    flat.withinRounding = !(std::fabs(w[m]) > flat.floor);
    Read along;
    along.v = columnOf(v, m);
    reader.tilt = -1.0;
    reader.gap = 0.0;
    if (!fromDifferences) tiltOf(w, rounding, m, &reader);
    if (!readAlongItself(reader, others, fromDifferences || flat.withinRounding,
                         &along, &flat, err)) {
      return false;
    }
    keepEarlierRise(along, &flat);
    // The variables that the direction carries in their reach.
    const trVector d = reader.over(along.v);
    const qelReal length = std::sqrt(qelDot(d, d));
    for (unsigned long a = 0; a < free.size(); ++a) {
      const unsigned long i = free[a];
      if (inReach(a) && i < d.size() && length > 0.0 &&
          std::fabs(d[i]) >= 0.1 * length) {
        flat.inReach.push_back(i);
      }
    }
    if (!readReach(reader, along, found->largest, &flat, err)) return false;
    judgeReading(reader, along, found->largest, &flat, &found->riseMeasure);
    scoresShowIt(reader, d, &along, &flat);
    if (!noteRoundingAtPoint(reader, d, &flat, err)) return false;
    if (!readBeyondStep(reader, along, &flat, err)) return false;
    if (!nameRisePoint(reader, along, &flat, err)) return false;
    // Short of a maximum a flat direction makes the inversion singular:
    // the couplings that its first pass left are read for another verdict
    // alone.
    if (along.couplingsDeferred &&
        flat.verdict != qelFlatReading::Verdict::Flat &&
        !readDeferredCouplings(reader, others, &along, &flat, err)) {
      return false;
    }
    switch (flat.verdict) {
      case qelFlatReading::Verdict::Determined:
      case qelFlatReading::Verdict::Upward:
        addDirection(along, zt, &others, &uncertain);
        reader.addTerm(along.refined.w, along.curvature, along.error);
        break;
      case qelFlatReading::Verdict::Unread:
        // Within the floor its variables get no figure; beyond it, its
        // curvature is the decomposition's, to the Hessian's rounding.
        if (flat.withinRounding) {
          unread.push_back(m);
        } else {
          along.v = columnOf(v, m);
          along.refined.w = along.v;
          along.curvature = w[m];
          along.error = rounding[m];
          addDirection(along, zt, &others, &uncertain);
          reader.addTerm(along.v, along.curvature, along.error);
        }
        break;
      default: {
        const std::vector<qelReal> u = overTheFree(along.refined.w, zt);
        if (flat.toldBeyondPrecision()) {
          // The variance that its curvature as read adds, which the
          // figures that a matrix holds beside it take, with its error.
          const qelReal c = along.curvature;
          for (unsigned long a = 0; a < free.size(); ++a) {
            added.beyond[a] += u[a] * u[a] / c;
            uncertain[a] += u[a] * u[a] * along.error / (c * c);
          }
          break;
        }
        // Flat, risen or beyond double precision as the scores show it:
        // the variance that it would add at the largest curvature that the
        // readings leave open, in units of that curvature over the square
        // of each component.
        const qelReal read = std::fabs(along.curvature) + along.error;
        const qelReal open =
            flat.reading.measured ? std::max(flat.reading.openTo(), read) : read;
        std::vector<qelReal>& into =
            (flat.verdict == qelFlatReading::Verdict::Risen) ? added.risen
                                                             : added.open;
        for (unsigned long a = 0; a < free.size(); ++a) {
          into[a] += u[a] * u[a] / open;
        }
        break;
      }
    }
    found->readings.push_back(flat);
  }
  if (!readSlopes(active, found, err)) return false;
  measureBeyondValues(active, found);
  weighAgainstOwn(own, &added.open);
  weighAgainstOwn(own, &added.risen);
  withholdFigures(svd, unread, free, zt, *inverse, added, uncertain, found);
  return true;
}

// The slopes along the directions whose curvature the values tell, or
// along which they rose, from the items' scores: one pass for them all.
bool qelFlatDirectionReader::readSlopes(const qelActiveSet& active,
                                        qelInverse* found, qelError*& err) {
  std::vector<trVector> directions;
  std::vector<qelFlatReading*> of;
  for (qelFlatReading& f : found->readings) {
    const bool stepped = f.verdict == qelFlatReading::Verdict::Determined ||
                         f.verdict == qelFlatReading::Verdict::BeyondPrecision ||
                         f.verdict == qelFlatReading::Verdict::Risen;
    // A direction whose values found no step, but along which the scores
    // show it, has the slope that they sum all the same.
    if (!stepped || !(f.reading.measured || f.scoresShowIt) ||
        f.direction.size() != active.point.size()) {
      continue;
    }
    directions.push_back(trVector(f.direction.begin(), f.direction.end()));
    of.push_back(&f);
  }
  if (directions.empty()) return true;
  trVector point = active.point;
  std::vector<qelReal> slopes;
  if (!lagrangian.objectiveSlopesAlong(point, directions, &slopes, err)) {
    // Without items, or after a failed pass, the slopes stay unknown: the
    // summed gradient is all there is.
    return err == NULL;
  }
  for (unsigned long k = 0; k < of.size(); ++k) {
    of[k]->scoresSlope = slopes[k];
    of[k]->scoresSlopeKnown = std::isfinite(slopes[k]);
  }
  return true;
}

// Along a combination whose curvature the values cannot show, the slope
// that the items' scores sum keeps its digits, and so does the curvature
// of the BHHH matrix that their factor gives along it, which the
// Hessian's equals at a maximum: the slope per standard error in that
// metric says whether the point is short of the maximum along it, as the
// gradient per standard error does along the directions that a matrix
// holds.
void qelFlatDirectionReader::measureBeyondValues(const qelActiveSet& active,
                                                 qelInverse* found) const {
  if (identification == nullptr) return;
  for (qelFlatReading& f : found->readings) {
    if (f.verdict != qelFlatReading::Verdict::BeyondPrecision ||
        !f.scoresShowIt || !f.scoresSlopeKnown ||
        f.direction.size() != active.point.size()) {
      continue;
    }
    qelReal fraction = 0.0;
    qelReal bound = 0.0;
    qelReal curvature = 0.0;
    if (identification->along(active.point, f.direction, active.gradients,
                              &fraction, &bound, &curvature) !=
            qelScoreIdentification::Along::Identified ||
        !(curvature > 0.0)) {
      continue;
    }
    f.scoresMeasure = std::fabs(f.scoresSlope) / std::sqrt(curvature);
    if (!std::isfinite(f.scoresMeasure)) {
      f.scoresMeasure = 0.0;
      continue;
    }
    DEBUG_MESSAGE("The singular value "
                  << f.singularValue << ": the items' scores give it the "
                  << "slope " << f.scoresSlope << " and the BHHH curvature "
                  << curvature << ", " << f.scoresMeasure
                  << " per standard error");
    found->riseMeasure = std::max(found->riseMeasure, f.scoresMeasure);
  }
}

void qelFlatDirectionReader::keepEarlierRise(const Read& along,
                                             qelFlatReading* flat) {
  // A rise that an earlier pass read, along the direction before the
  // others' share was taken out of it: the point is no maximum, whatever
  // the last pass reads.
  qelCurvatureAlongDirection::Reading& reading = flat->reading;
  if (!reading.measured || !(along.shownRise > reading.rise) ||
      !(along.shownRise > reading.beyond())) {
    return;
  }
  reading.rise = along.shownRise;
  reading.riseAt = 0.0;
  reading.risePoint = along.shownRisePoint;
  reading.riseAtReach = false;
  reading.riseShown = true;
}

bool qelFlatDirectionReader::nameRisePoint(ReadingContext& reader,
                                           const Read& along,
                                           qelFlatReading* flat,
                                           qelError*& err) {
  const qelCurvatureAlongDirection::Reading& reading = flat->reading;
  if (!(flat->rise > 0.0) || reading.risePoint.empty()) return true;
  const qelActiveSet& active = *reader.active;
  trVector at = reading.risePoint;
  qelReal above = reading.rise;
  if (reading.risePoint == along.shownRisePoint &&
      reading.rise == along.shownRise) {
    // The rise of an earlier pass, kept: its point and rise as it read
    // them.
    above = along.shownRiseAbove;
  } else if (along.valley) {
    // Read along the valley, whose values are those of the points that
    // its Newton steps reached, from its own value at the point.
    along.valley->pointRead(reading.risePoint, &at);
    above = reading.rise + reader.fx - along.valleyFx;
  }
  // The directions read keep the linear equalities; a nonlinear one they
  // leave to the second order, and the point named meets it.
  const qelEqualityMoves* moves = active.equalityMoves;
  if (moves != nullptr && moves->hasNonLinear()) {
    const bool meets = moves->meets(at, nullptr, err);
    if (err != NULL) return false;
    if (!meets) {
      const bool met =
          moves->meet(&at, active.held, active.lower, active.upper, err);
      if (err != NULL) return false;
      qelReal f = 0.0;
      if (!met || !lagrangian.value(at, &f, err)) return err == NULL;
      ++flat->values;
      above = reader.fx - f;
      DEBUG_MESSAGE("The singular value "
                    << flat->singularValue
                    << ": its rise read off the nonlinear equalities, "
                    << reading.rise << ", is " << above << " on them");
      if (!(above > 0.0)) return true;
    }
  }
  flat->risePoint = qelPointRead::between(active, at, above);
  std::ostringstream point;
  point << std::setprecision(17);
  for (const qelReal e : at) point << " " << e;
  DEBUG_MESSAGE("The singular value " << flat->singularValue << ": its rise "
                                      << above << " at" << point.str());
  return true;
}

bool qelFlatDirectionReader::readReach(const ReadingContext& reader,
                                       const Read& along, qelReal largest,
                                       qelFlatReading* flat, qelError*& err) {
  // A direction whose values tell no curvature over the step read, or one
  // beyond what a matrix holds, is read both ways as far as the box
  // allows: a rise toward a bound there is one the held search follows,
  // and only values that stay within rounding over the whole reach leave
  // it flat.
  const qelCurvatureAlongDirection::Reading& reading = flat->reading;
  if (!reading.measured) return true;
  const bool curved = qelCurvatureAlongDirection::tellsCurvature(
      reading, along.curvature, along.error);
  if (curved && !(along.curvature < qelEPSILON * largest)) return true;
  const trVector d = reader.over(along.v);
  const unsigned long before = flat->reading.values;
  if (!qelCurvatureAlongDirection::readReach(
          reader.valueFor(along), reader.active->point, reader.fxFor(along), d,
          reader.active->lower, reader.active->upper,
          reader.acrossReach(*flat, d), &flat->reading,
          err)) {
    return false;
  }
  flat->values += flat->reading.values - before;
  return true;
}

bool qelFlatDirectionReader::readBeyondStep(const ReadingContext& reader,
                                            const Read& along,
                                            qelFlatReading* flat,
                                            qelError*& err) {
  // A curvature upward that its quartic term turns back within what the
  // values can tell (two latent classes merged) is no rise that the data
  // show: such a direction is flat to the second order.
  if (flat->verdict != qelFlatReading::Verdict::Upward ||
      !(flat->reading.curvature < 0.0)) {
    return true;
  }
  const trVector d = reader.over(along.v);
  const unsigned long before = flat->reading.values;
  const bool shown = qelCurvatureAlongDirection::showsUpwardRise(
      reader.valueFor(along), reader.active->point, reader.fxFor(along), d,
      reader.active->lower, reader.active->upper, &flat->reading, err);
  if (err != NULL) return false;
  flat->values += flat->reading.values - before;
  if (flat->reading.risen()) flat->rise = flat->reading.rise;
  if (!shown) {
    DEBUG_MESSAGE("The singular value "
                  << flat->singularValue
                  << ": its curvature upward shows no rise beyond "
                     "rounding: flat");
    flat->verdict = qelFlatReading::Verdict::Flat;
  }
  return true;
}

void qelFlatDirectionReader::withholdFigures(
    const qelSvd& svd, const std::vector<unsigned long>& unread,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelMyMatrix& inverse, const Added& sums,
    const std::vector<qelReal>& uncertain, qelInverse* found) {
  const std::vector<qelReal>& added = sums.open;
  const std::vector<qelReal>& addedRisen = sums.risen;
  found->undetermined = qelVariablesAlong(*svd.getV(), unread, zt, free);
  const std::vector<qelReal> variances = variancesOf(inverse, zt, free.size());
  // A component of a direction whose own curvature, its square in these
  // units (where each variable's curvature is 1), lies within what the
  // reading leaves open (added at most 1) is not told from 0 by it.
  const auto material = [&](const std::vector<qelReal>& into, unsigned long a) {
    return into[a] > 1.0 && into[a] > materialPart * std::fabs(variances[a]);
  };
  for (unsigned long a = 0; a < free.size(); ++a) {
    // A variance that a direction beyond double precision adds beyond
    // 1 / eps times the variable's own leaves nothing of its own in a sum
    // of doubles: no matrix holds that variable beside the others.
    if (sums.beyond[a] * qelEPSILON > std::fabs(variances[a])) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the directions beyond double precision "
                                   "add "
                                << sums.beyond[a] << " to its variance of "
                                << variances[a]
                                << ", beyond what a matrix holds beside it");
      found->undetermined.push_back(free[a]);
    } else if (material(added, a)) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the undetermined directions add at "
                                   "least "
                                << added[a] << " to its variance of "
                                << variances[a] << " (equilibrated units)");
      found->undetermined.push_back(free[a]);
    } else if (material(addedRisen, a)) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the directions along which the "
                                   "log-likelihood rose add at least "
                                << addedRisen[a] << " to its variance of "
                                << variances[a] << " (equilibrated units)");
      found->risen.push_back(free[a]);
    } else if (added[a] + addedRisen[a] > 0.0) {
      DEBUG_MESSAGE("Variable " << free[a]
                                << ": the components of the undetermined "
                                   "directions on it are within their "
                                   "readings, adding "
                                << added[a] + addedRisen[a]
                                << " at most to its variance of "
                                << variances[a] << " (equilibrated units)");
    }
  }
  std::vector<unsigned long>& undetermined = found->undetermined;
  std::sort(undetermined.begin(), undetermined.end());
  undetermined.erase(std::unique(undetermined.begin(), undetermined.end()),
                     undetermined.end());
  std::sort(found->risen.begin(), found->risen.end());
  // A figure whose error the readings' errors make more than
  // figurePrecision of it is not printed; the largest such error is said.
  found->relativeErrors.assign(free.size(), 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    const bool out =
        std::binary_search(undetermined.begin(), undetermined.end(), free[a]) ||
        std::binary_search(found->risen.begin(), found->risen.end(), free[a]);
    if (out || !(variances[a] > 0.0)) continue;
    const qelReal relative = 0.5 * uncertain[a] / variances[a];
    found->relativeErrors[a] = relative;
    if (!(relative <= figurePrecision)) {
      DEBUG_MESSAGE("Variable " << free[a] << ": its standard error is read to "
                                << relative << " of itself");
      found->imprecise.push_back(free[a]);
      found->impreciseError = std::max(found->impreciseError, relative);
    }
  }
}
