// A point at which a reading found the log-likelihood higher than at the
// reported point, and the words that name it (qelPointRead.h). Made where
// the rise is measured (qelSaddleCheck, qelFlatDirectionReader, the
// variance step's probes across a reach, qelDirectionVerdicts for the
// held bounds' search); said by qelVarianceStepMessages,
// qelNearlyFlatMessages and qelEstimationResult.

#include "qelPointRead.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qelActiveSet.h"
#include "qelEqualityMoves.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

namespace {

std::string written(qelReal x, int digits) {
  std::ostringstream str;
  str.precision(digits);
  str << x;
  return str.str();
}

// The value that `written` gives back once read.
qelReal writtenValue(qelReal x, int digits) {
  std::istringstream str(written(x, digits));
  qelReal value = x;
  str >> value;
  return value;
}

// The largest rounding of the value of variable i that costs at most
// `share` of log-likelihood at the point read: half of it through the
// curvature h = |H_ii| (h d^2 / 2), half through the slope there; infinite
// where neither is known.
qelReal allowedRounding(qelReal h, qelReal slope, qelReal share) {
  qelReal allowed = qelMaxReal;
  if (h > 0.0 && std::isfinite(h)) allowed = std::sqrt(share / h);
  if (slope > 0.0 && std::isfinite(slope)) {
    allowed = std::min(allowed, 0.5 * share / slope);
  }
  return allowed;
}

// The significant digits that write `at` within `allowed` of itself and
// apart from `from`, between leastDigits and 17.
int digitsFor(qelReal at, qelReal from, qelReal allowed) {
  int digits = qelPointRead::leastDigits;
  if (at != 0.0 && std::isfinite(at) && allowed < qelMaxReal &&
      allowed > 0.0) {
    // Half a unit of the last digit written within `allowed`.
    const qelReal e = std::floor(std::log10(std::fabs(at)));
    const qelReal needed = std::ceil(e + 1.0 - std::log10(2.0 * allowed));
    if (std::isfinite(needed)) {
      digits = std::max(digits, static_cast<int>(std::min(needed, 17.0)));
    }
  }
  while (digits < 17 && at != from && written(at, digits) == written(from, digits)) {
    ++digits;
  }
  return std::min(digits, 17);
}

}  // namespace

qelPointRead qelPointRead::of(
    std::vector<std::pair<unsigned long, qelReal> > moves, const trVector& from,
    qelReal rise, const qelMyMatrix* hessian, const trVector* gradient,
    Others others) {
  std::sort(moves.begin(), moves.end());
  moves.erase(std::unique(moves.begin(), moves.end(),
                          [](const std::pair<unsigned long, qelReal>& a,
                             const std::pair<unsigned long, qelReal>& b) {
                            return a.first == b.first;
                          }),
              moves.end());
  const unsigned long n = from.size();
  qelPointRead point;
  point.others = others;
  point.rise = rise;
  // The slope at the reported point; a move far across the box leaves no
  // better estimate of it at the point read.
  const auto slopeOf = [&](unsigned long i) {
    return (gradient != nullptr && i < gradient->size())
               ? std::fabs((*gradient)[i])
               : 0.0;
  };
  const qelReal share =
      roundingShare * std::fabs(rise) /
      static_cast<qelReal>(std::max<std::size_t>(1, moves.size()));
  for (const auto& m : moves) {
    const unsigned long i = m.first;
    if (i >= n) continue;
    const qelReal h = (hessian != nullptr && i < hessian->nRows)
                          ? std::fabs(hessian->rowPtr[i][i])
                          : 0.0;
    point.moved.push_back(i);
    point.at.push_back(m.second);
    point.from.push_back(from[i]);
    point.digits.push_back(
        digitsFor(m.second, from[i], allowedRounding(h, slopeOf(i), share)));
  }
  return point;
}

qelPointRead qelPointRead::between(const trVector& from, const trVector& to,
                                   qelReal rise, const qelMyMatrix* hessian,
                                   const trVector* gradient, Others others) {
  const unsigned long n = std::min(from.size(), to.size());
  std::vector<qelReal> delta(n, 0.0);
  unsigned long moving = 0;
  for (unsigned long i = 0; i < n; ++i) {
    delta[i] = to[i] - from[i];
    if (delta[i] != 0.0) ++moving;
  }
  // A move that costs less than what rounding its value would is none:
  // the variable is held at its value, as the words say. Its cost is
  // that of the slope at the point read, the reported point's with what
  // the curvature adds over the moves (the moves of a pair that cancel in
  // the utilities cancel there too), and of its own curvature.
  const qelReal share = roundingShare * std::fabs(rise) /
                        static_cast<qelReal>(std::max(1ul, moving));
  std::vector<std::pair<unsigned long, qelReal> > moves;
  for (unsigned long i = 0; i < n; ++i) {
    if (delta[i] == 0.0) continue;
    const bool curved = hessian != nullptr && i < hessian->nRows &&
                        std::fabs(hessian->rowPtr[i][i]) > 0.0 &&
                        std::isfinite(hessian->rowPtr[i][i]);
    if (curved) {
      qelReal coupled = 0.0;
      for (unsigned long j = 0; j < n && j < hessian->nCols; ++j) {
        coupled += hessian->rowPtr[i][j] * delta[j];
      }
      const qelReal slope =
          ((gradient != nullptr && i < gradient->size())
               ? std::fabs((*gradient)[i])
               : 0.0) +
          std::fabs(coupled);
      const qelReal d = std::fabs(delta[i]);
      const qelReal cost =
          slope * d + 0.5 * std::fabs(hessian->rowPtr[i][i]) * d * d;
      if (std::isfinite(cost) && cost <= share) continue;
    }
    moves.emplace_back(i, to[i]);
  }
  return of(std::move(moves), from, rise, hessian, gradient, others);
}

namespace {

const trVector* slopesOf(const qelActiveSet& active) {
  return active.projected.size() == active.point.size() ? &active.projected
                                                        : nullptr;
}

}  // namespace

qelPointRead qelPointRead::between(const qelActiveSet& active,
                                   const trVector& to, qelReal rise,
                                   Others others) {
  return between(active.point, to, rise, active.hessian, slopesOf(active),
                 others);
}

qelPointRead qelPointRead::of(
    std::vector<std::pair<unsigned long, qelReal> > moves,
    const qelActiveSet& active, qelReal rise, Others others) {
  return of(std::move(moves), active.point, rise, active.hessian,
            slopesOf(active), others);
}

void qelPointRead::keepsSumOf(
    const std::function<bool(unsigned long)>& isProbability) {
  // Noted once: the digits that it gives stay.
  if (probabilitiesSumKept) return;
  probabilitiesSumKept =
      std::count_if(moved.begin(), moved.end(), isProbability) >= 2;
  if (!probabilitiesSumKept) return;
  // The probabilities written sum as they do at the point read to the
  // finest of their roundings: a sum missed by the digits of the largest
  // would move the smallest, once a run takes them back onto their
  // equality, by what it misses.
  qelReal finest = qelMaxReal;
  for (unsigned long k = 0; k < moved.size() && k < digits.size(); ++k) {
    if (!isProbability(moved[k]) || at[k] == 0.0) continue;
    const qelReal e = std::floor(std::log10(std::fabs(at[k])));
    finest = std::min(finest, 0.5 * std::pow(10.0, e - digits[k] + 1.0));
  }
  if (!(finest < qelMaxReal)) return;
  for (unsigned long k = 0; k < moved.size() && k < digits.size(); ++k) {
    if (isProbability(moved[k])) {
      digits[k] = std::max(digits[k], digitsFor(at[k], from[k], finest));
    }
  }
  // Each rounded within half a unit of that digit, three or more may miss
  // their sum by more: a digit more for each until the values written sum
  // as those read to the finest rounding, so that the probabilities named,
  // the others at their values, meet their equality.
  const auto missed = [&]() {
    qelReal read = 0.0;
    qelReal said = 0.0;
    for (unsigned long k = 0; k < moved.size() && k < digits.size(); ++k) {
      if (!isProbability(moved[k])) continue;
      read += at[k];
      said += writtenValue(at[k], digits[k]);
    }
    return std::fabs(said - read);
  };
  while (missed() > finest) {
    bool more = false;
    for (unsigned long k = 0; k < moved.size() && k < digits.size(); ++k) {
      if (isProbability(moved[k]) && digits[k] < 17) {
        ++digits[k];
        more = true;
      }
    }
    if (!more) break;
  }
}

trVector qelPointRead::asWritten(const trVector& base) const {
  trVector x = base;
  for (unsigned long k = 0; k < moved.size() && k < at.size(); ++k) {
    if (moved[k] >= x.size()) continue;
    const int d = k < digits.size() ? digits[k] : leastDigits;
    x[moved[k]] = writtenValue(at[k], d);
  }
  return x;
}

bool qelPointRead::keepsEqualities(
    const trVector& base, const std::function<qelReal(const trVector&)>& miss,
    qelReal tolerance) {
  if (digits.size() < moved.size()) digits.resize(moved.size(), leastDigits);
  // The digits that the words write already are the fewest: each value
  // rounded to them may miss an equality that the point read meets, and a
  // digit more for each takes that miss down by ten.
  while (!(miss(asWritten(base)) <= tolerance)) {
    bool more = false;
    for (int& d : digits) {
      if (d < 17) {
        ++d;
        more = true;
      }
    }
    if (!more) return false;
  }
  return true;
}

void qelPointRead::keepsEqualitiesOf(const qelEqualityMoves* moves,
                                     const trVector& base) {
  if (empty() || moves == nullptr || moves->empty() || base.empty()) return;
  const auto miss = [moves](const trVector& x) {
    qelError* err = NULL;
    const qelReal m = moves->missAt(x, err);
    delete err;
    return m;
  };
  // The values in full: 17 digits give each double back.
  qelPointRead read = *this;
  read.digits.assign(read.moved.size(), 17);
  if (!(miss(read.asWritten(base)) <= equalityTolerance)) return;
  keepsEqualities(base, miss, equalityTolerance);
}

std::string qelPointRead::words() const {
  if (moved.empty()) return std::string();
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> named;
  for (unsigned long k = 0; k < moved.size(); ++k) {
    std::ostringstream str;
    const int d = k < digits.size() ? digits[k] : leastDigits;
    str << spec->getEstimatedParameterName(moved[k]) << " at "
        << written(at[k], d);
    // A move that the usual digits do not show is given as well.
    if (k < from.size() &&
        written(at[k], leastDigits) == written(from[k], leastDigits)) {
      str << " (" << written(std::fabs(at[k] - from[k]), leastDigits)
          << " from its value at the point)";
    }
    named.push_back(str.str());
  }
  std::string said = joinNames(named);
  if (probabilitiesSumKept) said += " (the class probabilities' sum kept)";
  // Where every estimated parameter is named, none is left to hold or to
  // re-estimate.
  const unsigned long estimated = spec->getNbrNonFixedParameters();
  if (estimated == 0 || moved.size() < estimated) {
    said += (others == Others::Held)
                ? ", the other parameters held at their values"
                : ", the other parameters re-estimated";
  }
  return said;
}
