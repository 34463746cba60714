// The curvature of a function along a direction from its values along it,
// for the readings of the nearly flat directions (qelFlatDirectionReader),
// which the variance-covariance step's inversions ask.

#include "qelCurvatureAlongDirection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The farthest a reading steps, in units of the direction: beyond it a
// direction is flat whatever the box allows.
const qelReal farthest = 1e15;

// How much the step grows while the drops stay within rounding.
const qelReal growth = 100.0;

// Two positive steps within a factor of 2 of each other.
bool withinFactorTwo(qelReal a, qelReal b) {
  return a > 0.0 && b > 0.0 && a <= 2.0 * b && b <= 2.0 * a;
}

// The step is the direction's standard error, to a factor of 2: c T^2
// within [1/4, 4].
bool nearStandardError(qelReal c, qelReal t) {
  const qelReal q = std::fabs(c) * t * t;
  return q >= 0.25 && q <= 4.0;
}

// x + t d into at.
void pointAt(const trVector& x, const trVector& d, qelReal t, trVector* at) {
  at->assign(x.begin(), x.end());
  for (unsigned long i = 0; i < at->size(); ++i) (*at)[i] += t * d[i];
}

// The jitter of each coordinate, in units of the last place: of either
// sign and of sizes 3 to 10, so that no two coordinates move by one
// factor (two that cancel in a utility would then keep its rounding), and
// fixed so that a reading is the same in every run.
qelReal jitterOf(unsigned long i, unsigned long pattern) {
  unsigned long h = (i + 1) * 2654435761ul + (pattern + 1) * 40503ul;
  h ^= h >> 13;
  h *= 0x5bd1e995ul;
  h ^= h >> 15;
  const qelReal size = 3.0 + static_cast<qelReal>(h % 8);
  return ((h >> 7) & 1ul) ? size : -size;
}

// Jitters of the point whose largest spread is the rounding.
const unsigned long jitters = 3;

// Richardson's table over the readings c[0..k] (steps halved each time):
// the extrapolation of the readings of an error in powers `order` of the
// step, with a bound on the rounding that it carries (each reading's
// rounding in r).
struct Extrapolation {
  qelReal value = 0.0;
  qelReal correction = 0.0;
  qelReal rounding = 0.0;
};

Extrapolation extrapolate(const qelReal* c, const qelReal* r, int k,
                          qelReal order) {
  qelReal table[qelCurvatureAlongDirection::levels]
               [qelCurvatureAlongDirection::levels] = {};
  qelReal bound[qelCurvatureAlongDirection::levels]
               [qelCurvatureAlongDirection::levels] = {};
  for (int i = 0; i <= k; ++i) {
    table[i][0] = c[i];
    bound[i][0] = r[i];
    qelReal factor = 1.0;
    for (int j = 1; j <= i; ++j) {
      factor *= order;
      table[i][j] =
          (factor * table[i][j - 1] - table[i - 1][j - 1]) / (factor - 1.0);
      bound[i][j] =
          (factor * bound[i][j - 1] + bound[i - 1][j - 1]) / (factor - 1.0);
    }
  }
  Extrapolation e;
  e.value = table[k][k];
  e.correction = (k > 0) ? std::fabs(table[k][k] - table[k][k - 1]) : 0.0;
  e.rounding = bound[k][k];
  return e;
}

// One reading along a direction, in its steps: the search for the step,
// the drops at each step, the rounding measured where the values are
// read, the extrapolation of the curvature and its error, the slope, and
// what the verdict reads. Each step writes what it finds into the reading
// as it goes, so that one that stops short still counts its values and
// the rise it met.
class DirectionReader {
 public:
  using Value = qelCurvatureAlongDirection::Value;
  using Reading = qelCurvatureAlongDirection::Reading;

  DirectionReader(const Value& value, const trVector& x, qelReal fx,
                  qelReal roundingAtX, const trVector& d,
                  const trVector& lower, const trVector& upper, qelReal guess,
                  const Reading* known, qelError*& err, Reading* out)
      : value(value),
        x(x),
        fx(fx),
        d(d),
        lower(lower),
        upper(upper),
        known(known),
        err(err),
        reading(*out),
        atX(std::max(0.0, roundingAtX)),
        judgedBy(atX) {
    out->rounding = atX;
    room[0] = qelCurvatureAlongDirection::roomAlong(x, d, lower, upper, 1.0,
                                                    farthest);
    room[1] = qelCurvatureAlongDirection::roomAlong(x, d, lower, upper, -1.0,
                                                    farthest);
    T = (guess > 0.0 && std::isfinite(guess)) ? 1.0 / std::sqrt(guess) : 1.0;
    T = std::min(T, farthest);
  }

  /// The step: rescaled until it is the direction's standard error, or
  /// as long as the box and the function allow; kept in the reading with
  /// its geometry and the rounding it is judged by. False when none is
  /// found.
  bool findStep();
  /// The curvature read at T, T/2, ... and extrapolated, with its error.
  bool extrapolateCurvature();
  /// The slope at the point, from the same steps.
  void readSlope();
  /// The drops at the two longest steps, and whether every figure was
  /// read.
  void keepVerdictInputs();

 private:
  /// How one attempt of the search for the step ends.
  enum class Attempt { Abort, Accepted, Again };
  Attempt attempt();
  /// The drop at T judged against the rounding: accepted, or T rescaled.
  Attempt judge();
  /// f(x + t d), with the rise it shows.
  bool valueAt(qelReal t, qelReal* out);
  /// The step that the room leaves for one of `wanted`, central or on
  /// one side.
  qelReal fit(qelReal wanted);
  /// The drop, curvature and slope at level k (the step `step` / 2^k).
  bool readLevel(qelReal step, int k);
  /// The function fails at `step`: the room ends short of it.
  void shortenRoom(qelReal step);
  /// `wanted`, or the secant of the bracket once there is one.
  qelReal rescaleTo(qelReal wanted) const;
  /// The rounding at the farthest point read at `step`; negative when
  /// its evaluation failed.
  qelReal roundingThere(qelReal step);
  /// The sum of the coefficients' sizes at the farthest point read at
  /// `step`, on the side read (the larger side when central).
  qelReal sizeAt(qelReal step) const;
  /// `rounding`, measured at the farthest point of a step `from`, taken to
  /// that of a step `to` as the sizes of the coefficients there grow.
  qelReal scaledRounding(qelReal rounding, qelReal from, qelReal to) const;
  /// The rounding of the reading at level k: that of the values it
  /// combines over its step squared.
  qelReal roundingOf(int k) const {
    const qelReal weight = oneSided ? 16.0 : 4.0;
    const qelReal t = T / std::pow(2.0, k);
    return weight * reading.rounding / (t * t);
  }

  const Value& value;
  const trVector& x;
  const qelReal fx;
  const trVector& d;
  const trVector& lower;
  const trVector& upper;
  const Reading* known;
  qelError*& err;
  Reading& reading;
  const qelReal atX;
  /// The room on each side, which a failed evaluation shortens.
  qelReal room[2] = {0.0, 0.0};
  /// The point read last.
  trVector at;
  qelReal T = 1.0;
  /// The geometry of a step T: central, or on one side (side), and
  /// whether the room left it shorter than wanted.
  bool oneSided = false;
  qelReal side = 1.0;
  bool boxed = false;
  /// The curvature at level k (the step T / 2^k), the slope and the drop
  /// there.
  qelReal c[qelCurvatureAlongDirection::levels] = {0.0, 0.0, 0.0, 0.0};
  qelReal s[qelCurvatureAlongDirection::levels] = {0.0, 0.0, 0.0, 0.0};
  qelReal drop[qelCurvatureAlongDirection::levels] = {0.0, 0.0, 0.0, 0.0};
  /// The levels that the extrapolation took, less one.
  int k = 0;
  /// The value at the farthest point of level 0, on the side read first,
  /// and on the other side (central steps).
  qelReal farValue = 0.0;
  qelReal farBack = 0.0;
  /// The longest step found too short and the shortest found too long,
  /// with log(c T^2) at each (when it was read beyond rounding).
  qelReal tooShort = 0.0;
  qelReal tooLong = std::numeric_limits<qelReal>::infinity();
  qelReal logShort = 0.0;
  qelReal logLong = 0.0;
  bool shortRead = false;
  /// The rounding that the search judges the drops by: that where the
  /// values are read.
  qelReal judgedBy;
  /// The step at which the rounding was measured last (0: not yet), and
  /// that rounding: a step within a factor 2 of it is judged by it, taken
  /// to its sizes, another is measured again.
  qelReal measuredAt = 0.0;
  qelReal measuredRounding = 0.0;
};

bool DirectionReader::valueAt(qelReal t, qelReal* out) {
  pointAt(x, d, t, &at);
  ++reading.values;
  if (!value(at, out, err) || err != NULL || !std::isfinite(*out)) {
    return false;
  }
  if (fx - *out > reading.rise) {
    reading.rise = fx - *out;
    reading.riseAt = t;
    reading.risePoint = at;
  }
  return true;
}

qelReal DirectionReader::fit(qelReal wanted) {
  const qelReal shorter = std::min(room[0], room[1]);
  const qelReal longer = std::max(room[0], room[1]);
  side = (room[0] >= room[1]) ? 1.0 : -1.0;
  boxed = false;
  oneSided = false;
  if (shorter >= wanted) return wanted;
  boxed = true;
  if (longer >= wanted) {
    oneSided = true;
    return wanted;
  }
  if (longer >= 2.0 * shorter) {
    oneSided = true;
    return longer;
  }
  return shorter;
}

bool DirectionReader::readLevel(qelReal step, int k) {
  const qelReal t = step / std::pow(2.0, k);
  if (oneSided) {
    // Second differences over h = t / 2 on the free side.
    const qelReal h = 0.5 * t;
    qelReal near = 0.0;
    qelReal far = 0.0;
    if (!valueAt(side * h, &near) || !valueAt(side * t, &far)) return false;
    if (k == 0) farValue = far;
    drop[k] = 2.0 * (far - 2.0 * near + fx);
    c[k] = (far - 2.0 * near + fx) / (h * h);
    s[k] = side * (4.0 * near - far - 3.0 * fx) / (2.0 * h);
    return true;
  }
  qelReal forward = 0.0;
  qelReal backward = 0.0;
  if (!valueAt(t, &forward) || !valueAt(-t, &backward)) return false;
  if (k == 0) {
    farValue = forward;
    farBack = backward;
  }
  drop[k] = 0.5 * (forward + backward) - fx;
  c[k] = 2.0 * drop[k] / (t * t);
  s[k] = (forward - backward) / (2.0 * t);
  return true;
}

qelReal DirectionReader::rescaleTo(qelReal wanted) const {
  if (tooShort > 0.0 && std::isfinite(tooLong)) {
    // log(c T^2) is about linear in log T: 2 log T where the curvature
    // holds, 4 log T where a quartic term does. The secant between the
    // ends of the bracket, inside it.
    const qelReal a = std::log(tooShort);
    const qelReal b = std::log(tooLong);
    qelReal to = 0.5 * (a + b);
    if (shortRead && logLong > logShort) {
      to = a + (0.0 - logShort) * (b - a) / (logLong - logShort);
      to = std::min(std::max(to, a + 0.05 * (b - a)), b - 0.05 * (b - a));
    }
    wanted = std::exp(to);
  }
  return std::min(wanted, farthest);
}

qelReal DirectionReader::sizeAt(qelReal step) const {
  qelReal sizes[2] = {0.0, 0.0};
  for (unsigned long i = 0; i < x.size(); ++i) {
    sizes[0] += std::fabs(x[i] + step * d[i]);
    sizes[1] += std::fabs(x[i] - step * d[i]);
  }
  return oneSided ? sizes[side > 0.0 ? 0 : 1] : std::max(sizes[0], sizes[1]);
}

qelReal DirectionReader::scaledRounding(qelReal rounding, qelReal from,
                                        qelReal to) const {
  const qelReal a = sizeAt(from);
  const qelReal b = sizeAt(to);
  if (!(a > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return rounding;
  return std::max(atX, rounding * b / a);
}

qelReal DirectionReader::roundingThere(qelReal step) {
  // The rounding at the farthest point read, on the side where the
  // coefficients are largest (the rounding grows with their sizes): the
  // one that a reading of the same direction at a step within a factor 2
  // of this one measured, taken to this step's sizes, or three jitters
  // there.
  if (known != nullptr && known->measured && known->rounding > 0.0 &&
      withinFactorTwo(step, known->step)) {
    return scaledRounding(known->rounding, known->step, step);
  }
  qelReal sizes[2] = {0.0, 0.0};
  for (unsigned long i = 0; i < x.size(); ++i) {
    sizes[0] += std::fabs(x[i] + step * d[i]);
    sizes[1] += std::fabs(x[i] - step * d[i]);
  }
  const qelReal toward =
      oneSided ? side : ((sizes[0] >= sizes[1]) ? 1.0 : -1.0);
  trVector farPoint;
  pointAt(x, d, toward * step, &farPoint);
  const qelReal spread = qelCurvatureAlongDirection::roundingAt(
      value, farPoint, (oneSided || toward > 0.0) ? farValue : farBack, lower,
      upper, err);
  reading.values += jitters;
  if (err != NULL || spread < 0.0) return -1.0;
  return std::max(atX, spread);
}

void DirectionReader::shortenRoom(qelReal step) {
  const int which = oneSided ? (side > 0.0 ? 0 : 1) : -1;
  if (which >= 0) {
    room[which] = 0.25 * step;
  } else {
    room[0] = std::min(room[0], 0.25 * step);
    room[1] = std::min(room[1], 0.25 * step);
  }
  tooLong = std::min(tooLong, step);
  T = 0.25 * step;
}

// Steps found too short and too long bracket the step; a rescaling that
// leaves the bracket (a log-likelihood far from quadratic, whose
// rescalings would alternate) takes the middle of the bracket instead.
DirectionReader::Attempt DirectionReader::judge() {
  const qelReal beyond = qelCurvatureAlongDirection::roundingTimes * judgedBy;
  if (std::fabs(drop[0]) <= beyond) {
    if (boxed || T >= farthest) return Attempt::Accepted;
    if (T > tooShort) {
      tooShort = T;
      shortRead = false;
    }
    T = rescaleTo(T * growth);
    return Attempt::Again;
  }
  const qelReal q = std::fabs(c[0]) * T * T;
  if (nearStandardError(c[0], T) || (boxed && q < 0.25)) {
    return Attempt::Accepted;
  }
  if (q < 0.25) {
    if (T > tooShort) {
      tooShort = T;
      logShort = std::log(q);
      shortRead = true;
    }
  } else if (T < tooLong) {
    tooLong = T;
    logLong = std::log(q);
  }
  T = rescaleTo(1.0 / std::sqrt(std::fabs(c[0])));
  return Attempt::Again;
}

DirectionReader::Attempt DirectionReader::attempt() {
  const qelReal step = fit(T);
  if (!(step > 0.0)) return Attempt::Abort;
  if (!readLevel(step, 0)) {
    if (err != NULL) return Attempt::Abort;
    shortenRoom(step);
    return Attempt::Again;
  }
  T = step;
  if (!withinFactorTwo(T, measuredAt)) {
    const qelReal there = roundingThere(T);
    if (there < 0.0) return Attempt::Abort;
    judgedBy = there;
    measuredRounding = there;
    measuredAt = T;
  } else {
    // Where the coefficients grow with the step, so does the rounding of
    // the values: the rounding measured at a step near this one, taken to
    // this step's sizes.
    judgedBy = scaledRounding(measuredRounding, measuredAt, T);
  }
  return judge();
}

bool DirectionReader::findStep() {
  Attempt outcome = Attempt::Again;
  for (int tries = 0; tries < 24 && outcome == Attempt::Again; ++tries) {
    outcome = attempt();
  }
  if (outcome != Attempt::Accepted) return false;
  reading.step = T;
  reading.oneSided = oneSided;
  reading.side = side;
  reading.boxed = boxed;
  reading.rounding = judgedBy;
  return true;
}

bool DirectionReader::extrapolateCurvature() {
  const int levels = qelCurvatureAlongDirection::levels;
  const qelReal roundingTimes = qelCurvatureAlongDirection::roundingTimes;
  qelReal r[levels];
  r[0] = roundingOf(0);
  const qelReal order = oneSided ? 2.0 : 4.0;
  Extrapolation e;
  for (k = 1; k < levels; ++k) {
    if (!readLevel(T, k)) return false;
    // A shorter step whose drop is rounding adds nothing but rounding.
    if (k > 1 && !(std::fabs(drop[k]) > roundingTimes * reading.rounding)) {
      --k;
      break;
    }
    r[k] = roundingOf(k);
    e = extrapolate(c, r, k, order);
    // Enough once the correction is small beside the curvature, or once
    // a shorter step would carry more rounding than the correction.
    if (e.correction <= qelCurvatureAlongDirection::precision *
                            std::fabs(e.value)) {
      break;
    }
    if (k + 1 < levels && 4.0 * roundingOf(k + 1) > e.correction) break;
  }
  k = std::min(k, levels - 1);
  reading.curvature = e.value;
  reading.error = e.correction + e.rounding;
  return true;
}

void DirectionReader::readSlope() {
  qelReal none[qelCurvatureAlongDirection::levels] = {0.0, 0.0, 0.0, 0.0};
  reading.slope = extrapolate(s, none, k, 4.0).value;
  reading.slopeSettled =
      std::fabs(s[0] - s[1]) <=
      0.1 * std::max(std::fabs(s[0]), std::fabs(s[1]));
}

void DirectionReader::keepVerdictInputs() {
  reading.dropAtStep = drop[0];
  reading.dropAtHalf = drop[1];
  reading.measured = std::isfinite(reading.curvature) &&
                     std::isfinite(reading.error) &&
                     std::isfinite(reading.slope);
}

// How a value probed beside a reading came out.
enum class Probe { Read, Failed, Error };

// f(x + t d) into f (the point into there), counted among the reading's
// values: Failed where the function cannot be had there or is not finite,
// Error where err is set.
Probe probeAlong(const qelCurvatureAlongDirection::Value& value,
                 const trVector& x, const trVector& d, qelReal t,
                 qelCurvatureAlongDirection::Reading* reading, trVector* there,
                 qelReal* f, qelError*& err) {
  pointAt(x, d, t, there);
  ++reading->values;
  if (!value(*there, f, err) || err != NULL || !std::isfinite(*f)) {
    return (err != NULL) ? Probe::Error : Probe::Failed;
  }
  return Probe::Read;
}

}  // namespace

bool qelCurvatureAlongDirection::Reading::flat() const {
  return measured && std::fabs(dropAtStep) <= beyond() &&
         std::fabs(dropAtHalf) <= beyond();
}

bool qelCurvatureAlongDirection::Reading::risen() const {
  return measured && rise > beyond();
}

bool qelCurvatureAlongDirection::Reading::riseTold() const {
  return risen() && (slopeSettled || riseShown || dropAtStep < -beyond());
}

qelCurvatureAlongDirection::Verdict qelCurvatureAlongDirection::verdictOf(
    const Reading& reading, qelReal curvature, qelReal error,
    qelReal largest) {
  if (!reading.measured) return Verdict::Unread;
  // Values within their rounding tell nothing of the curvature, whatever
  // its extrapolation from them says.
  // A rise beyond rounding that the values tell (riseTold).
  const bool risen = reading.riseTold();
  if (!reading.flat()) {
    // A curvature upward beyond its error is the log-likelihood's own,
    // whatever a quartic term makes of the drops at the longest steps.
    if (curvature < -error) return Verdict::Upward;
    if (tellsCurvature(reading, curvature, error)) {
      if (!(curvature < qelEPSILON * largest)) return Verdict::Determined;
      // No matrix holds that curvature, and no figure along the direction
      // comes from it: what the values show there is the rise, which
      // makes the point no maximum along it, as where they tell no
      // curvature.
      return risen ? Verdict::Risen : Verdict::BeyondPrecision;
    }
  }
  // Values, or drops, that tell no curvature at the point: the data do not
  // determine the direction, unless the log-likelihood rises along it.
  return risen ? Verdict::Risen : Verdict::Flat;
}

bool qelCurvatureAlongDirection::tellsCurvature(const Reading& reading,
                                                qelReal curvature,
                                                qelReal error) {
  return reading.measured && reading.dropAtStep > reading.beyond() &&
         curvature > error;
}

const char* qelCurvatureAlongDirection::nameOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::Determined:
      return "determined";
    case Verdict::Upward:
      return "curving upward";
    case Verdict::Flat:
      return "flat";
    case Verdict::Risen:
      return "risen";
    case Verdict::BeyondPrecision:
      return "beyond double precision";
    case Verdict::Unread:
      break;
  }
  return "unread";
}

qelReal qelCurvatureAlongDirection::Reading::openTo() const {
  if (!(step > 0.0)) return std::numeric_limits<qelReal>::infinity();
  return std::max(std::fabs(curvature) + error,
                  2.0 * beyond() / (step * step));
}

qelReal qelCurvatureAlongDirection::roomAlong(const trVector& x,
                                              const trVector& d,
                                              const trVector& lower,
                                              const trVector& upper,
                                              qelReal sign, qelReal longest) {
  qelReal t = longest;
  for (unsigned long i = 0; i < x.size() && i < d.size(); ++i) {
    const qelReal move = sign * d[i];
    if (move > 0.0) {
      const qelReal room = upper[i] - x[i];
      if (!(room > 0.0)) return 0.0;
      t = std::min(t, room / move);
    } else if (move < 0.0) {
      const qelReal room = x[i] - lower[i];
      if (!(room > 0.0)) return 0.0;
      t = std::min(t, room / -move);
    }
  }
  return t;
}

qelReal qelCurvatureAlongDirection::roundingAt(const Value& value,
                                               const trVector& x, qelReal fx,
                                               const trVector& lower,
                                               const trVector& upper,
                                               qelError*& err) {
  // No value is known closer than its own last place.
  qelReal spread = qelEPSILON * std::fabs(fx);
  for (unsigned long pattern = 0; pattern < jitters; ++pattern) {
    trVector moved(x);
    for (unsigned long i = 0; i < moved.size(); ++i) {
      const qelReal step = qelEPSILON * jitterOf(i, pattern);
      // Into the box from a bound.
      for (const qelReal sign : {1.0, -1.0}) {
        const qelReal to = x[i] * (1.0 + sign * step);
        if (i < lower.size() && i < upper.size() && to >= lower[i] &&
            to <= upper[i]) {
          moved[i] = to;
          break;
        }
      }
    }
    qelReal f = 0.0;
    if (!value(moved, &f, err) || err != NULL || !std::isfinite(f)) {
      return -1.0;
    }
    spread = std::max(spread, std::fabs(f - fx));
  }
  return spread;
}

qelCurvatureAlongDirection::Reading qelCurvatureAlongDirection::measure(
    const Value& value, const trVector& x, qelReal fx, qelReal roundingAtX,
    const trVector& d, const trVector& lower, const trVector& upper,
    qelReal guess, qelError*& err, const Reading* known) {
  Reading reading;
  const unsigned long n = x.size();
  if (d.size() != n || lower.size() != n || upper.size() != n ||
      !std::isfinite(fx)) {
    return reading;
  }
  DirectionReader reader(value, x, fx, roundingAtX, d, lower, upper, guess,
                         known, err, &reading);
  if (!reader.findStep() || !reader.extrapolateCurvature()) return reading;
  reader.readSlope();
  reader.keepVerdictInputs();
  return reading;
}

bool qelCurvatureAlongDirection::readReach(
    const Value& value, const trVector& x, qelReal fx, const trVector& d,
    const trVector& lower, const trVector& upper,
    const std::vector<qelReal>& within, Reading* reading, qelError*& err) {
  if (!reading->measured) return true;
  // The steps to read: the end of the room on each side (at a bound
  // within what a reading steps), then the points within it.
  std::vector<std::pair<qelReal, bool> > steps;
  qelReal room[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const qelReal sign = (k == 0) ? 1.0 : -1.0;
    room[k] = roomAlong(x, d, lower, upper, sign, farthest);
    if (room[k] > 0.0 && room[k] < farthest) {
      steps.emplace_back(sign * room[k], true);
    }
  }
  for (const qelReal t : within) {
    const qelReal reach = (t > 0.0) ? room[0] : room[1];
    if (std::fabs(t) < reach) steps.emplace_back(t, false);
  }
  for (const auto& step : steps) {
    const qelReal t = step.first;
    const qelReal sign = (t > 0.0) ? 1.0 : -1.0;
    // Already read there.
    const bool readSide = !reading->oneSided || sign == reading->side;
    if (readSide && std::fabs(t) <= reading->step) continue;
    trVector there;
    qelReal f = 0.0;
    const Probe probe = probeAlong(value, x, d, t, reading, &there, &f, err);
    if (probe == Probe::Error) return false;
    if (probe == Probe::Failed) continue;
    if (!(fx - f > reading->beyond()) || !(fx - f > reading->rise)) continue;
    // Beyond the rounding there, too: the coefficients there may be larger.
    const qelReal spread = roundingAt(value, there, f, lower, upper, err);
    reading->values += jitters;
    if (err != NULL) return false;
    if (!(spread >= 0.0) || !(fx - f > roundingTimes * spread)) continue;
    reading->rise = fx - f;
    reading->riseAt = t;
    reading->risePoint = there;
    reading->riseAtReach = step.second;
    reading->riseShown = true;
  }
  return true;
}

bool qelCurvatureAlongDirection::showsUpwardRise(
    const Value& value, const trVector& x, qelReal fx, const trVector& d,
    const trVector& lower, const trVector& upper, Reading* reading,
    qelError*& err) {
  if (!reading->measured) return false;
  // A rise whose slope the reading's steps read alike is one the values
  // show; one that they do not (a point a little off the maximum along a
  // direction that quartic terms turn back) shows nothing of the curvature.
  if (reading->risen() && reading->slopeSettled) return true;
  const qelReal c = reading->curvature;
  const qelReal T = reading->step;
  if (!(c < 0.0) || !(T > 0.0)) return true;
  // The drop at T: c T^2 / 2 + a T^4 centrally; 2 (f(2h) - 2 f(h) + f(0))
  // with h = T / 2 on one side, c T^2 / 2 + 1.75 a T^4.
  const qelReal quartic = reading->oneSided ? 1.75 : 1.0;
  const qelReal a = (reading->dropAtStep - 0.5 * c * T * T) /
                    (quartic * T * T * T * T);
  if (!(a > 0.0) || !std::isfinite(a)) return true;
  const qelReal predicted = c * c / (16.0 * a);
  if (!(predicted > reading->beyond())) return false;
  const qelReal at = std::sqrt(-c / (4.0 * a));
  const qelReal sides[2] = {1.0, -1.0};
  bool shown = false;
  for (const qelReal sign : sides) {
    if (reading->oneSided && sign != reading->side) continue;
    if (roomAlong(x, d, lower, upper, sign, at) < at) continue;
    trVector there;
    qelReal f = 0.0;
    const Probe probe =
        probeAlong(value, x, d, sign * at, reading, &there, &f, err);
    if (probe == Probe::Error) return false;
    if (probe == Probe::Failed) continue;
    if (fx - f > reading->beyond()) shown = true;
    if (fx - f > reading->rise) {
      reading->rise = fx - f;
      reading->riseAt = sign * at;
      reading->risePoint = there;
    }
  }
  return shown;
}

bool qelCurvatureAlongDirection::action(const Gradient& gradient,
                                        const trVector& x, const trVector& g0,
                                        const trVector& d,
                                        const Reading& reading,
                                        trVector* action, qelError*& err,
                                        qelReal* change, trVector* ends) {
  const unsigned long n = x.size();
  const qelReal T = reading.step;
  if (!(T > 0.0) || d.size() != n) return false;
  const auto gradientAt = [&](qelReal t, trVector* g) {
    trVector at;
    pointAt(x, d, t, &at);
    g->assign(n, 0.0);
    if (!gradient(at, g, err) || err != NULL || g->size() < n) return false;
    for (unsigned long i = 0; i < n; ++i) {
      if (!std::isfinite((*g)[i])) return false;
    }
    return true;
  };
  if (reading.oneSided && g0.size() < n) return false;
  // The differences over a step t: of the second order in t, centrally or
  // on the reading's side.
  const auto over = [&](qelReal t, trVector* r, trVector* at) {
    r->assign(n, 0.0);
    if (reading.oneSided) {
      const qelReal h = 0.5 * t * reading.side;
      trVector near;
      trVector far;
      if (!gradientAt(h, &near) || !gradientAt(2.0 * h, &far)) return false;
      // -3 g(x) + 4 g(x + h d) - g(x + 2 h d) is 2 h H d to the third
      // order, whichever the sign of h.
      for (unsigned long i = 0; i < n; ++i) {
        (*r)[i] = (-3.0 * g0[i] + 4.0 * near[i] - far[i]) / (2.0 * h);
      }
      if (at != nullptr) {
        at[0] = std::move(near);
        at[1] = std::move(far);
      }
      return true;
    }
    trVector forward;
    trVector backward;
    if (!gradientAt(t, &forward) || !gradientAt(-t, &backward)) return false;
    for (unsigned long i = 0; i < n; ++i) {
      (*r)[i] = (forward[i] - backward[i]) / (2.0 * t);
    }
    if (at != nullptr) {
      at[0] = std::move(forward);
      at[1] = std::move(backward);
    }
    return true;
  };
  trVector atStep;
  trVector atHalf;
  if (!over(T, &atStep, ends) || !over(0.5 * T, &atHalf, nullptr)) {
    return false;
  }
  action->assign(n, 0.0);
  qelReal moved = 0.0;
  qelReal size = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    (*action)[i] = (4.0 * atHalf[i] - atStep[i]) / 3.0;
    moved += (atStep[i] - atHalf[i]) * (atStep[i] - atHalf[i]);
    size += (*action)[i] * (*action)[i];
  }
  if (change != nullptr) {
    *change = (size > 0.0) ? std::sqrt(moved / size)
                           : std::numeric_limits<qelReal>::infinity();
  }
  return true;
}
