// The log-likelihood's values along a direction that the items' scores
// call an invariance, over its reach, the others re-estimated where the
// straight line moves (qelInvarianceValues.h). Called by the inversion of
// the variance step (qelHessianInversion).

#include "qelInvarianceValues.h"

#include <algorithm>
#include <cmath>

#include "qelValleyProfile.h"

namespace {

// x + t d into at.
void pointAt(const trVector& x, const qelVariables& d, qelReal t,
             trVector* at) {
  at->assign(x.begin(), x.end());
  for (unsigned long i = 0; i < at->size() && i < d.size(); ++i) {
    (*at)[i] += t * d[i];
  }
}

}  // namespace

qelInvarianceValues::qelInvarianceValues(const Value& value,
                                         const ValueAndGradient& gradient,
                                         const NewtonStep& newton,
                                         const trVector& x, qelReal fx,
                                         const trVector& lower,
                                         const trVector& upper,
                                         const trVector* atX)
    : value(value),
      gradient(gradient),
      newton(newton),
      x(x),
      fx(fx),
      lower(lower),
      upper(upper) {
  if (atX != nullptr && atX->size() == x.size()) pointGradient = *atX;
}

qelReal qelInvarianceValues::Reading::rise() const {
  return std::max(0.0, std::max(change[0], change[1]));
}

// One Newton step on the others from p, shortened to stay in the box, as
// qelValleyProfile takes it: the lower of the two values is the valley's,
// known to what the step gained beside what it predicted (a quadratic
// model of the others that holds gains what it predicts), or to its whole
// prediction where it gained nothing or where that is `negligible` (the
// step is then not taken).
bool qelInvarianceValues::inValley(const trVector& p, qelReal fs,
                                   qelReal negligible, qelReal* f,
                                   qelReal* unsettled, unsigned long* values,
                                   qelError*& err) {
  *f = fs;
  *unsettled = 0.0;
  trVector at(p);
  trVector g(p.size(), 0.0);
  qelReal again = 0.0;
  ++*values;
  if (!gradient(at, &again, &g, err) || err != NULL) return false;
  for (const qelReal gi : g) {
    if (!std::isfinite(gi)) return false;
  }
  qelReal gain = 0.0;
  const trVector y = newton(g, &gain);
  // No step to take where the others are at their best; where the model
  // of them curves upward, no valley is known.
  if (gain == 0.0) return true;
  if (!std::isfinite(gain) || !(gain > 0.0)) {
    *unsettled = qelMaxReal;
    return true;
  }
  const qelReal s = qelValleyProfile::withinBox(p, y, lower, upper);
  const qelReal predicted = gain * s * (2.0 - s);
  *unsettled = predicted;
  if (!(s > 0.0) || predicted <= negligible) return true;
  trVector q(p);
  for (unsigned long i = 0; i < q.size() && i < y.size(); ++i) q[i] += s * y[i];
  qelReal fq = 0.0;
  ++*values;
  if (!value(q, &fq, err) || err != NULL || !std::isfinite(fq)) {
    return err == NULL;
  }
  if (!(fq < fs)) return true;
  *f = fq;
  *unsettled = std::fabs((fs - fq) - predicted);
  return true;
}

bool qelInvarianceValues::valleyAtPoint(qelReal negligible, qelError*& err) {
  if (pointValley) return true;
  pointValley = true;
  pointValue = fx;
  pointUnsettled = 0.0;
  return inValley(x, fx, negligible, &pointValue, &pointUnsettled,
                  &atPointValues, err) ||
         err == NULL;
}

bool qelInvarianceValues::roundingOfPoint(qelError*& err) {
  if (!(pointRounding < 0.0)) return true;
  pointRounding =
      qelCurvatureAlongDirection::roundingAt(value, x, fx, lower, upper, err);
  atPointValues += 3;
  return err == NULL && !(pointRounding < 0.0);
}

qelReal qelInvarianceValues::hiddenOver(qelReal open, qelReal step) {
  return quadraticMargin * 0.5 * open * open * step * step;
}

// What a side's valley value says beside the point's, against what is
// beyond rounding there.
void qelInvarianceValues::judge(Reading* reading, int k, qelReal allowed,
                                qelReal beyond, bool* risen,
                                bool* dropped) const {
  *risen = false;
  *dropped = false;
  // A step that misses the valley's floor leaves the log-likelihood
  // lower: a rise is one of the direction's, whatever the valley.
  if (reading->change[k] > beyond + pointUnsettled) *risen = true;
  // A drop is the direction's where the quadratic model of the others
  // holds at the end of the reach, within what its slope and a curvature
  // that the scores' rounding hides give.
  const qelReal drop = -reading->change[k];
  if (drop > beyond + reading->unsettled[k] + pointUnsettled &&
      drop <= allowed && reading->unsettled[k] <= valleyAgreement * drop) {
    *dropped = true;
  }
}

bool qelInvarianceValues::slopeAlong(const qelVariables& d, qelReal* slope,
                                     qelError*& err) {
  if (pointGradient.empty()) {
    trVector at(x);
    qelReal f = 0.0;
    ++atPointValues;
    if (!gradient(at, &f, &pointGradient, err) || err != NULL ||
        pointGradient.size() != x.size()) {
      pointGradient.clear();
      return false;
    }
  }
  *slope = 0.0;
  for (unsigned long i = 0; i < d.size() && i < pointGradient.size(); ++i) {
    *slope += pointGradient[i] * d[i];
  }
  return std::isfinite(*slope);
}

bool qelInvarianceValues::read(const qelVariables& d, qelReal open,
                               Reading* reading, qelError*& err) {
  *reading = Reading();
  reading->rounding = qelEPSILON * std::fabs(fx);
  const qelReal step =
      (open > 0.0 && std::isfinite(open)) ? std::min(1.0 / open, farthest)
                                          : farthest;
  // The side toward which the log-likelihood falls at the point first: a
  // direction that the data determine drops there, at a maximum or short
  // of one, by at least what its curvature gives over the step. The other
  // side, toward the maximum of a point short of it, rises where the step
  // passes the point's distance to it by less than twice that distance,
  // and is read where the first tells nothing.
  qelReal slope = 0.0;
  if (!slopeAlong(d, &slope, err)) return err == NULL;
  const int first = slope < 0.0 ? 1 : 0;
  for (const int side : {first, 1 - first}) {
    if (!readSide(d, open, step, slope, side, reading, err)) return false;
    // A rise settles it. A drop on the falling side says the direction is
    // no invariance, but not whether the point is its maximum: a point
    // short of the maximum along it drops there and rises on the other.
    if (reading->risen) break;
  }
  return true;
}

bool qelInvarianceValues::readSide(const qelVariables& d, qelReal open,
                                   qelReal step, qelReal slope, int k,
                                   Reading* reading, qelError*& err) {
  const trVector along(d.begin(), d.end());
  const qelReal signs[2] = {1.0, -1.0};
  reading->reach[k] = qelCurvatureAlongDirection::roomAlong(
      x, along, lower, upper, signs[k], step);
  if (!(reading->reach[k] > 0.0)) return true;
  trVector end;
  pointAt(x, d, signs[k] * reading->reach[k], &end);
  trVector p(end);
  qelReal straight = fx;
  ++reading->values;
  if (!value(p, &straight, err) || err != NULL || !std::isfinite(straight)) {
    reading->reach[k] = 0.0;
    return err == NULL;
  }
  reading->change[k] = fx - straight;
  // No value is known closer than its own last place.
  const qelReal times = qelCurvatureAlongDirection::roundingTimes;
  const qelReal floor = times * qelEPSILON * std::fabs(fx);
  const qelReal allowed =
      std::fabs(slope) * reading->reach[k] + hiddenOver(open, reading->reach[k]);
  // Within the last place, or a drop beyond what the slope and a
  // curvature that the scores' rounding hides give over the step: a
  // straight line that leaves a curved valley (or that the box cuts), whose
  // values say nothing of the direction's own curvature, and where a step
  // of the others from a model taken so far from the point does not find
  // that valley.
  if (!(std::fabs(reading->change[k]) > floor) ||
      -reading->change[k] > allowed) {
    return true;
  }
  // The others taken to their best at the end and at the point.
  if (!valleyAtPoint(floor, err)) return err == NULL;
  qelReal f = straight;
  if (!inValley(end, straight, floor, &f, &reading->unsettled[k],
                &reading->values, err)) {
    return err == NULL;
  }
  reading->change[k] = pointValue - f;
  bool risen = false;
  bool dropped = false;
  judge(reading, k, allowed, floor, &risen, &dropped);
  if (!risen && !dropped) return true;
  // The rounding where the values move: at the point and at the end.
  if (!roundingOfPoint(err)) return err == NULL;
  const qelReal there =
      qelCurvatureAlongDirection::roundingAt(value, end, straight, lower,
                                             upper, err);
  reading->values += 3;
  if (err != NULL || there < 0.0) return err == NULL;
  reading->rounding = std::max({reading->rounding, pointRounding, there});
  judge(reading, k, allowed, times * reading->rounding, &risen, &dropped);
  reading->risen = reading->risen || risen;
  reading->dropped = reading->dropped || dropped;
  return true;
}
