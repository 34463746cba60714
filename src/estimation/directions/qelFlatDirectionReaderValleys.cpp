// The readings of the reader of nearly flat directions
// (qelFlatDirectionReader) along the curved valley that a direction
// follows: whether the drops of its line are those of a line that leaves
// such a valley, the reading along the valley (qelValleyProfile), and which
// directions beyond the Hessian's rounding follow one. The readings along a
// direction's line are in qelFlatDirectionReader.cpp.

#include "qelFlatDirectionReader.h"

#include "qelDisplay.h"
#include "qelFlatDirectionReaderParts.h"
#include "qelLagrangian.h"
#include "qelSingularDirections.h"
#include "qelSvd.h"

using namespace qelFlatReaderParts;

bool qelFlatDirectionReader::valleyCandidate(const ReadingContext& reader,
                                             const qelFlatReading& flat) {
  const Reading& r = flat.reading;
  if (!r.measured || r.flat() || !(r.step > 0.0)) return false;
  if (reader.active->gradient == nullptr) return false;
  // A drop that the curvature at the point explains, even in part, is
  // that of a straight line along a direction that the data determine (a
  // quartic term beside it), or of a straight valley; a line that leaves
  // a curved valley drops as the fourth power of its step, the curvature
  // at the point explaining next to nothing of it.
  const qelReal quadratic = 0.5 * r.curvature * r.step * r.step;
  return std::fabs(r.dropAtStep - quadratic) > 0.9 * std::fabs(r.dropAtStep);
}

bool qelFlatDirectionReader::valleyCurves(ReadingContext& reader,
                                          const Read& along,
                                          qelFlatReading* flat,
                                          const trVector* ends, bool* curves,
                                          qelError*& err) {
  *curves = false;
  const Reading& r = flat->reading;
  // At the point, from the gradient that the step has there: the
  // constraints' terms of the Lagrangian's lie along the gradients of the
  // active constraints, which the free directions leave out.
  const qelReal atPoint = reader.newtonGain(along.v, *reader.active->gradient);
  // A rise along the line beyond what a step of the others would gain at
  // the point is one along the direction itself, whatever the valley.
  if (r.risen() && r.rise > atPoint + r.beyond()) return true;
  const qelReal sides[2] = {r.oneSided ? 0.5 * r.step * r.side : r.step,
                            r.oneSided ? r.step * r.side : -r.step};
  qelReal gains[2] = {0.0, 0.0};
  if (!newtonGainsAt(reader, along.v, sides, ends, &flat->gradients, gains,
                     err)) {
    return err == NULL;
  }
  // The Newton steps' gains in the combination that the drop takes of the
  // values: what the profile along the valley would not drop.
  const qelReal taken =
      r.oneSided ? 2.0 * (gains[1] - 2.0 * gains[0] + atPoint)
                 : 0.5 * (gains[0] + gains[1]) - atPoint;
  // The Newton steps' gain is a prediction of the quadratic model of the
  // others at the point: where it exceeds the drop itself by far, that
  // model does not hold so far out (a latent class emptied at the end of
  // the reading has lost the curvature of its coefficients), and the
  // prediction says nothing of a valley.
  const qelReal drop = std::fabs(r.dropAtStep);
  *curves = drop > r.beyond() && std::fabs(taken) > 0.5 * drop &&
            std::fabs(taken) < 2.0 * drop;
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue << ": of its drop " << r.dropAtStep
                << " at a step of " << r.step << ", a Newton step on the "
                << "other directions would take " << taken
                << (*curves ? ": read along the valley that it follows"
                            : ": read along its line"));
  return true;
}

bool qelFlatDirectionReader::newtonGainsAt(const ReadingContext& reader,
                                           const std::vector<qelReal>& v,
                                           const qelReal steps[2],
                                           const trVector* ends,
                                           unsigned long* gradients,
                                           qelReal gains[2], qelError*& err) {
  const trVector d = reader.over(v);
  for (int k = 0; k < 2; ++k) {
    trVector g;
    if (ends != nullptr) {
      g = ends[k];
    } else {
      trVector p = reader.active->point;
      for (unsigned long i = 0; i < p.size(); ++i) p[i] += steps[k] * d[i];
      ++*gradients;
      if (!lagrangian.gradient(p, &g, err)) return false;
    }
    gains[k] = reader.newtonGain(v, g);
    if (!std::isfinite(gains[k])) return false;
  }
  return true;
}

bool qelFlatDirectionReader::readAlongValley(ReadingContext& reader,
                                             const qelMyMatrix& others,
                                             Read* along, qelFlatReading* flat,
                                             bool* taken, qelError*& err) {
  *taken = false;
  const qelActiveSet& active = *reader.active;
  const std::vector<qelReal> v = along->v;
  const ReadingContext* context = &reader;
  std::unique_ptr<qelValleyProfile> profile(new qelValleyProfile(
      reader.value,
      [this](trVector& p, qelReal* f, trVector* g, qelError*& e) {
        return lagrangian.valueAndGradient(p, f, g, e);
      },
      [context, v](const trVector& g) { return context->newtonStep(v, g); },
      active.lower, active.upper));
  trVector at = active.point;
  qelReal fx = 0.0;
  if (!profile->valueAt(at, &fx, err)) return err == NULL;
  const Reading straight = flat->reading;
  const trVector d = reader.over(v);
  const qelReal guess =
      straight.step > 0.0 ? 1.0 / (straight.step * straight.step) : 0.0;
  Reading reading = qelCurvatureAlongDirection::measure(
      profile->asValue(), active.point, fx, reader.rounding, d, active.lower,
      active.upper, guess, err);
  if (err != NULL) return false;
  flat->values += profile->values();
  flat->gradients += profile->gradients();
  // Along a valley the values drop less than along its line: the reading
  // steps farther. Where they do not, the valley was the prediction's
  // alone, and the line's passes go on.
  if (!reading.measured || !(reading.step > straight.step)) {
    DEBUG_MESSAGE("The singular value "
                  << flat->singularValue << ": along the valley, the values "
                  << "drop no less than along its line (a step of "
                  << reading.step << " against " << straight.step
                  << "): read along its line");
    return true;
  }
  *taken = true;
  // The direction that the others leave, from differences of the gradient
  // over one standard error of the others at most: over the longer steps
  // of a flat valley, the line's terms of the third order would tilt it.
  Reading over = reading;
  over.step = std::min(reading.step, 1.0);
  if (over.oneSided && reader.g0.empty()) {
    trVector at = active.point;
    ++flat->gradients;
    if (!lagrangian.gradient(at, &reader.g0, err)) {
      reader.g0.clear();
      return err == NULL;
    }
  }
  trVector action;
  const bool acted = qelCurvatureAlongDirection::action(
      reader.gradient, active.point, reader.g0, d, over, &action, err);
  if (err != NULL) return false;
  flat->reading = reading;
  flat->gradients += 4;
  along->valley = std::move(profile);
  along->valleyFx = fx;
  along->shownRise = 0.0;
  along->shownRisePoint.clear();
  along->shownRiseAbove = 0.0;
  if (reading.riseTold()) {
    along->shownRise = reading.rise;
    along->valley->pointRead(reading.risePoint, &along->shownRisePoint);
    along->shownRiseAbove = reading.rise + reader.fx - fx;
  }
  along->curvature = reading.curvature;
  along->refined.w = v;
  along->refined.others = 0.0;
  if (acted) {
    along->refined = refinedAlong(v, reader.projected(action), others);
  }
  along->error =
      reading.error + readPrecision * std::fabs(along->refined.others);
  DEBUG_MESSAGE("The singular value "
                << flat->singularValue << " read along the valley that it "
                << "follows: " << reading.curvature << " (error "
                << reading.error << ") at a step of " << reading.step
                << (reading.oneSided ? " (on one side)" : "")
                << (reading.boxed ? " (as far as the box allows)" : "")
                << ", drops " << reading.dropAtStep << " and "
                << reading.dropAtHalf << ", rounding " << reading.rounding
                << ", slope " << reading.slope << ", the others taking "
                << along->refined.others);
  return true;
}

bool qelFlatDirectionReader::curvedValleys(
    const qelSvd& svd, const std::vector<unsigned long>& candidates,
    const std::vector<unsigned long>& read,
    const std::vector<unsigned long>& free, const qelMyMatrix* zt,
    const qelVariables& scales, const qelActiveSet& active,
    std::vector<unsigned long>* curved, qelError*& err) {
  if (candidates.empty() || active.gradient == nullptr) return true;
  const qelVariables& w = *svd.getSingularValues();
  ReadingContext reader = contextAt(free, zt, scales, active);
  for (const unsigned long m : candidates) {
    std::vector<unsigned long> without = read;
    without.push_back(m);
    std::sort(without.begin(), without.end());
    const qelMyMatrix others = qelPseudoInverse(svd, without);
    reader.others = &others;
    const std::vector<qelReal> v = columnOf(*svd.getV(), m);
    const trVector d = reader.over(v);
    const qelReal size = std::fabs(w[m]);
    if (!(size > 0.0)) continue;
    qelReal T = 1.0 / std::sqrt(size);
    for (const qelReal sign : {1.0, -1.0}) {
      T = qelCurvatureAlongDirection::roomAlong(active.point, d, active.lower,
                                                active.upper, sign, T);
    }
    if (!(T > 0.0)) continue;
    const qelReal sides[2] = {T, -T};
    qelReal gains[2] = {0.0, 0.0};
    unsigned long gradients = 0;
    if (!newtonGainsAt(reader, v, sides, nullptr, &gradients, gains, err)) {
      if (err != NULL) return false;
      continue;
    }
    const qelReal taken =
        0.5 * (gains[0] + gains[1]) - reader.newtonGain(v, *active.gradient);
    const qelReal drop = 0.5 * size * T * T;
    const bool curves = std::fabs(taken) > 0.5 * drop;
    DEBUG_MESSAGE("The singular value "
                  << w[m] << ": at " << T << " on each side, where its "
                  << "curvature drops " << drop << ", a Newton step on the "
                  << "other directions would take " << taken
                  << (curves ? ": read along the valley that it follows"
                             : ": a straight line"));
    if (curves) curved->push_back(m);
  }
  return true;
}
