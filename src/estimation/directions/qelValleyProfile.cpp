// The minimised function along a nearly flat direction with the other free
// directions taken to their best by a Newton step, for the reader of the
// variance step's flat directions (qelFlatDirectionReader).

#include "qelValleyProfile.h"

#include <algorithm>
#include <cmath>

// Evaluates the function at a point, then again after one Newton step cut back to the bounds, and
// keeps the lower value. Each point whose gradient is usable is recorded with its corrected point,
// if that one was lower, so that pointRead can later tell where a value was attained. A lookup
// therefore has to follow the evaluation of the same point.
qelValleyProfile::qelValleyProfile(const Value& value,
                                   const ValueAndGradient& gradient,
                                   const NewtonStep& newton,
                                   const trVector& lower,
                                   const trVector& upper)
    : value(value),
      gradient(gradient),
      newton(newton),
      lower(lower),
      upper(upper) {}

// The largest fraction of y, at most 1, that keeps p + s y within the bounds: with p = 1, upper =
// 3 and y = 4, s = 0.5. A coordinate already at the bound it moves towards gives 0.
qelReal qelValleyProfile::withinBox(const trVector& p, const trVector& y,
                                    const trVector& lower,
                                    const trVector& upper) {
  qelReal s = 1.0;
  for (unsigned long i = 0; i < p.size() && i < y.size(); ++i) {
    if (y[i] > 0.0 && i < upper.size()) {
      const qelReal room = upper[i] - p[i];
      s = std::min(s, room > 0.0 ? room / y[i] : 0.0);
    } else if (y[i] < 0.0 && i < lower.size()) {
      const qelReal room = p[i] - lower[i];
      s = std::min(s, room > 0.0 ? room / -y[i] : 0.0);
    }
  }
  return std::max(s, 0.0);
}

bool qelValleyProfile::valueAt(trVector& p, qelReal* f, qelError*& err) {
  trVector g(p.size(), 0.0);
  qelReal atP = 0.0;
  ++gradientsTaken;
  if (!gradient(p, &atP, &g, err) || err != NULL || !std::isfinite(atP)) {
    return false;
  }
  for (const qelReal gi : g) {
    if (!std::isfinite(gi)) return false;
  }
  const trVector y = newton(g);
  const qelReal s = withinBox(p, y, lower, upper);
  trVector corrected = p;
  for (unsigned long i = 0; i < corrected.size() && i < y.size(); ++i) {
    corrected[i] += s * y[i];
  }
  *f = atP;
  // An empty second point means that p itself gave the value.
  read.emplace_back(p, trVector());
  if (!(s > 0.0)) return true;
  ++valuesTaken;
  qelReal atCorrected = 0.0;
  // A failure without an error leaves the value at p standing.
  if (!value(corrected, &atCorrected, err)) return err == NULL;
  if (std::isfinite(atCorrected) && atCorrected < atP) {
    *f = atCorrected;
    read.back().second = std::move(corrected);
  }
  return true;
}

bool qelValleyProfile::pointRead(const trVector& p, trVector* at) const {
  // Latest first, so a point evaluated twice gives its last result.
  for (auto r = read.rbegin(); r != read.rend(); ++r) {
    if (r->first != p) continue;
    *at = r->second.empty() ? p : r->second;
    return true;
  }
  return false;
}

// The returned function holds this object's address, so the object must outlive it.
qelValleyProfile::Value qelValleyProfile::asValue() {
  return [this](trVector& at, qelReal* f, qelError*& e) {
    return valueAt(at, f, e);
  };
}
