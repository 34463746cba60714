// The comparison of the derivatives written in [Derivatives] with the
// log-likelihood's own finite differences at the optimiser's end: the
// gradient and the items' scores along each variable, with the bounds of
// the differences' error. Called by the run driver
// (qelKestrumWrittenDerivatives.cpp).

#include "qelWrittenDerivativeCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelDisplay.h"

namespace {

// The single precision in which the slopes are kept for the correlations:
// the relative rounding of one product of two of them.
constexpr qelReal keptRounding = 2.0 * std::numeric_limits<float>::epsilon();

bool positiveFinite(qelReal v) { return v > 0.0 && std::isfinite(v); }

// The distance of a figure's two readings in units of its error bound.
qelReal distanceOf(const qelWrittenDerivativeCheck::Figure& f) {
  return std::fabs(f.written - f.differences) / f.error;
}

// x moved by k units of its last place (downwards for k < 0).
qelReal movedByUlps(qelReal x, int k) {
  const qelReal toward = (k < 0) ? -std::numeric_limits<qelReal>::infinity()
                                 : std::numeric_limits<qelReal>::infinity();
  for (int i = 0; i < std::abs(k); ++i) x = std::nextafter(x, toward);
  return x;
}

}  // namespace

bool qelWrittenDerivativeCheck::Figure::disagrees() const {
  return !(std::fabs(written - differences) <= error);
}

bool qelWrittenDerivativeCheck::disagrees() const {
  for (const Along& a : along) {
    if (a.measured && (a.gradient.disagrees() || a.size.disagrees())) {
      return true;
    }
  }
  return !pairs.empty();
}

std::vector<unsigned long> qelWrittenDerivativeCheck::named() const {
  std::vector<bool> named(along.size(), false);
  for (const Along& a : along) {
    if (a.measured && (a.gradient.disagrees() || a.size.disagrees())) {
      named[a.variable] = true;
    }
  }
  for (const Pair& p : pairs) {
    const bool first = writtenOf(p.first);
    const bool second = writtenOf(p.second);
    named[p.first] = named[p.first] || first || !second;
    named[p.second] = named[p.second] || second || !first;
  }
  std::vector<unsigned long> result;
  for (unsigned long i = 0; i < named.size(); ++i) {
    if (named[i]) result.push_back(i);
  }
  return result;
}

bool qelWrittenDerivativeCheck::writtenOf(unsigned long i) const {
  return written.empty() || (i < written.size() && written[i]);
}

bool qelWrittenDerivativeCheck::run(const Point& point,
                                    const ItemTerms& itemTerms,
                                    qelError*& err,
                                    const TermLengths& termLengths) {
  const unsigned long n = point.x.size();
  along.assign(n, Along());
  readings.assign(n, Reading());
  pairs.clear();
  margins = Margins();
  slopes.clear();
  slopeErrors.assign(n, 0.0);
  slopesKept = false;
  termRounding.assign(n, 0.0);
  written = point.written;
  for (unsigned long i = 0; i < n; ++i) along[i].variable = i;
  if (point.gradient.size() != n || point.bhhh.size() != n) return true;
  if (!readBase(point, itemTerms, err)) return err == NULL;
  slopesKept = base.size() * n <= maxKeptSlopes;
  if (slopesKept) slopes.assign(base.size() * n, 0.0f);
  for (unsigned long i = 0; i < n; ++i) {
    if (!readAlong(point, itemTerms, i, err)) return false;
  }
  const qelReal scale = roundingScale(point);
  figures(point, scale);
  if (!disagrees() || !termLengths) return true;
  return readWithTerms(point, scale, termLengths, err) || err == NULL;
}

void qelWrittenDerivativeCheck::figures(const Point& point, qelReal scale) {
  margins = Margins();
  pairs.clear();
  for (unsigned long i = 0; i < along.size(); ++i) {
    if (readings[i].read) figuresOf(point, i, scale);
  }
  if (slopesKept) comparePairs(point);
}

bool qelWrittenDerivativeCheck::readWithTerms(const Point& point,
                                              qelReal scale,
                                              const TermLengths& termLengths,
                                              qelError*& err) {
  std::vector<qelReal> lengths;
  if (!termLengths(&lengths, err) || lengths.size() != along.size()) {
    return false;
  }
  for (unsigned long i = 0; i < lengths.size(); ++i) {
    termRounding[i] = std::isfinite(lengths[i])
                          ? roundingTimes * qelEPSILON * std::fabs(lengths[i])
                          : 0.0;
  }
  DEBUG_MESSAGE("The derivatives written disagree with the log-likelihood's "
                "finite differences beyond the bounds that take each score "
                "as its only term: read again with the sizes of the terms "
                "that the scores sum");
  figures(point, scale);
  return true;
}

bool qelWrittenDerivativeCheck::readBase(const Point& point,
                                         const ItemTerms& itemTerms,
                                         qelError*& err) {
  // Every coordinate moved by 3 to 10 units of its last place, of either
  // sign: the value there differs from the value at the point by the
  // rounding of the items' terms, whatever its source (utilities far
  // larger than their differences, a column common to every
  // alternative), besides the gradient times the move (roundingScale).
  jittered = point.x;
  for (unsigned long k = 0; k < jittered.size(); ++k) {
    const int ulps = static_cast<int>(3 + k % 8) * ((k % 2 == 0) ? 1 : -1);
    jittered[k] = movedByUlps(point.x[k], ulps);
  }
  if (!itemTerms(jittered, &base, &baseWeights, &jitteredValue, err)) {
    return false;
  }
  if (baseWeights.size() != base.size()) return false;
  totalWeight = 0.0;
  itemRounding.assign(base.size(), 0.0);
  for (std::size_t m = 0; m < base.size(); ++m) {
    totalWeight += baseWeights[m];
    itemRounding[m] = roundingTimes * qelEPSILON *
                      (std::fabs(base[m]) + std::fabs(baseWeights[m]));
  }
  return true;
}

qelReal qelWrittenDerivativeCheck::roundingScale(const Point& point) const {
  // The jitter's change of the value, less the gradient by differences
  // times the move (the written one along a variable not read, whose
  // difference would make the figure depend on the derivatives checked
  // only there), is the values' rounding: a single reading of it, taken
  // with a margin against the items' bounds added as independent.
  qelReal move = 0.0;
  for (unsigned long k = 0; k < jittered.size(); ++k) {
    const qelReal slope = readings[k].read
                              ? -readings[k].change / readings[k].step
                              : point.gradient[k];
    move += slope * (jittered[k] - point.x[k]);
  }
  qelReal squares = 0.0;
  for (qelReal r : itemRounding) squares += r * r;
  const qelReal spread = std::fabs(jitteredValue - point.value - move);
  const qelReal expected = std::sqrt(squares);
  if (!std::isfinite(spread) || !(expected > 0.0) ||
      spreadTimes * spread <= expected) {
    return 1.0;
  }
  const qelReal scale = spreadTimes * spread / expected;
  DEBUG_MESSAGE("The values' rounding at the point is "
                << spread << ": the bounds of the items' roundings are taken "
                << scale << " times larger");
  return scale;
}

qelReal qelWrittenDerivativeCheck::stepOf(const Point& point, unsigned long i,
                                          trVector* moved) const {
  const qelReal scores = point.bhhh[i].size() > i ? point.bhhh[i][i] : 0.0;
  qelReal h = positiveFinite(scores) ? stepInUnits / std::sqrt(scores)
                                     : (i < point.fallbackSteps.size()
                                            ? point.fallbackSteps[i]
                                            : 0.0);
  if (!positiveFinite(h)) return 0.0;
  const qelReal x = jittered[i];
  const qelReal upper = i < point.upper.size()
                            ? point.upper[i]
                            : std::numeric_limits<qelReal>::infinity();
  const qelReal lower = i < point.lower.size()
                            ? point.lower[i]
                            : -std::numeric_limits<qelReal>::infinity();
  // Toward the inside of the box: downward where the step would leave it
  // above and the room below is larger.
  if (x + h > upper && x - lower > upper - x) h = -h;
  *moved = jittered;
  (*moved)[i] = x + h;
  return (*moved)[i] - x;
}

bool qelWrittenDerivativeCheck::readAlong(const Point& point,
                                          const ItemTerms& itemTerms,
                                          unsigned long i, qelError*& err) {
  trVector moved;
  const qelReal h = stepOf(point, i, &moved);
  if (h == 0.0) return true;
  // The weights are those of the base pass: none asked again.
  std::vector<qelReal> terms;
  qelReal value = 0.0;
  if (!itemTerms(moved, &terms, nullptr, &value, err)) return err == NULL;
  if (terms.size() != base.size()) return true;
  Reading& r = readings[i];
  r.step = h;
  const qelReal scores = positiveFinite(point.bhhh[i][i]) ? point.bhhh[i][i]
                                                         : 0.0;
  // The items' slopes and their sum of weighted squares, then the bounds
  // of their errors: the truncation's part a and the rounding's part b of
  // each, whose scale the jitter decides once every pass is read.
  const std::size_t N = base.size();
  std::vector<qelReal> slope(N, 0.0);
  for (std::size_t m = 0; m < N; ++m) {
    const qelReal d = terms[m] - base[m];
    r.change += d;
    r.rounding += 2.0 * itemRounding[m] / std::fabs(h);
    const qelReal w = baseWeights[m];
    if (!(w > 0.0)) continue;
    slope[m] = d / (h * w);
    r.squares += w * slope[m] * slope[m];
  }
  r.curvature = std::max(scores, r.squares);
  const qelReal average =
      (totalWeight > 0.0) ? r.curvature / totalWeight : 0.0;
  for (std::size_t m = 0; m < N; ++m) {
    const qelReal w = baseWeights[m];
    if (!(w > 0.0)) continue;
    const qelReal a = truncationTimes * std::fabs(h) / 2.0 *
                      (slope[m] * slope[m] + average);
    const qelReal b = 2.0 * itemRounding[m] / (std::fabs(h) * w);
    r.truncationSquares += w * a * a;
    r.crossSquares += w * a * b;
    r.roundingSquares += w * b * b;
    if (slopesKept) slopes[i * N + m] = static_cast<float>(slope[m]);
  }
  r.read = std::isfinite(r.change) && std::isfinite(r.squares) &&
           std::isfinite(r.truncationSquares) &&
           std::isfinite(r.roundingSquares);
  return true;
}

void qelWrittenDerivativeCheck::figuresOf(const Point& point, unsigned long i,
                                          qelReal scale) {
  const Reading& r = readings[i];
  Along& a = along[i];
  a.measured = true;
  const qelReal h = std::fabs(r.step);
  // The log-likelihood's gradient: minus the minimised function's.
  a.gradient.written = -point.gradient[i];
  a.gradient.differences = r.change / r.step;
  // The rounding of the scores' terms: the written gradient sums each
  // item's, and the differences' utilities moved by h times them.
  const qelReal terms = 2.0 * termRounding[i];
  a.gradient.error = scale * r.rounding +
                     truncationTimes * h / 2.0 * r.curvature +
                     roundingTimes * qelEPSILON *
                         std::sqrt(totalWeight * r.curvature) +
                     std::sqrt(totalWeight) * terms;
  a.size.written = positiveFinite(point.bhhh[i][i])
                       ? std::sqrt(point.bhhh[i][i])
                       : 0.0;
  a.size.differences = std::sqrt(r.squares);
  slopeErrors[i] = std::sqrt(std::max(
                       0.0, r.truncationSquares + 2.0 * scale * r.crossSquares +
                                scale * scale * r.roundingSquares)) +
                   terms;
  a.size.error = slopeErrors[i] + roundingTimes * qelEPSILON *
                                      (a.size.written + a.size.differences);
  margins.gradient = std::max(margins.gradient, distanceOf(a.gradient));
  margins.size = std::max(margins.size, distanceOf(a.size));
}

void qelWrittenDerivativeCheck::comparePairs(const Point& point) {
  const std::size_t n = point.x.size();
  const std::size_t N = base.size();
  // Only variables whose own figures agree: a disagreeing size or
  // gradient already names its variable.
  std::vector<bool> agrees(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const Along& a = along[i];
    agrees[i] = a.measured && !a.gradient.disagrees() && !a.size.disagrees() &&
                positiveFinite(a.size.differences) &&
                positiveFinite(a.size.written);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!agrees[i]) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      // A pair of variables without written derivatives is the model's
      // own: nothing written to compare.
      if (!agrees[j] || (!writtenOf(i) && !writtenOf(j))) continue;
      qelReal product = 0.0;
      for (std::size_t m = 0; m < N; ++m) {
        const qelReal w = baseWeights[m];
        if (!(w > 0.0)) continue;
        product += w * static_cast<qelReal>(slopes[i * N + m]) *
                   static_cast<qelReal>(slopes[j * N + m]);
      }
      Pair p;
      p.first = i;
      p.second = j;
      p.correlation.written =
          point.bhhh[i][j] / (along[i].size.written * along[j].size.written);
      p.correlation.differences =
          product / (along[i].size.differences * along[j].size.differences);
      p.correlation.error =
          2.0 * (slopeErrors[i] / along[i].size.differences +
                 slopeErrors[j] / along[j].size.differences) +
          keptRounding + roundingTimes * qelEPSILON;
      margins.correlation =
          std::max(margins.correlation, distanceOf(p.correlation));
      if (p.correlation.disagrees()) pairs.push_back(p);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return distanceOf(a.correlation) > distanceOf(b.correlation);
  });
}
