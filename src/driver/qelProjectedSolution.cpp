// An optimiser's final point moved onto the constraints, linear and
// nonlinear, and into the box that it misses by a little
// (qelProjectedSolution).

#include "qelProjectedSolution.h"

#include <cmath>
#include <limits>

#include "qelDotProduct.h"

namespace {

qelReal norm(const trVector& v) { return std::sqrt(qelDot(v, v)); }

// The part of a row below which it adds no direction of its own to those
// before it: it is then met with them, or not at all.
const qelReal dependence = 1e-10;

// Newton steps onto the nonlinear equalities: from a point a few standard
// errors off them a handful reach their rounding; beyond this many, or
// after stepsWithoutGain steps that bring none of them nearer, no point
// near x meets them.
const unsigned long newtonSteps = 50;
const unsigned long stepsWithoutGain = 3;
// Where the rounding of the expression itself keeps the steps from its
// first-order estimate, a value within this many times it is met.
const qelReal roundingOfExpression = 16.0;

}  // namespace

qelProjectedSolution::qelProjectedSolution(const trVector& x,
                                           const trVector& lower,
                                           const trVector& upper)
    : x(x), lower(lower), upper(upper), point(x) {}

void qelProjectedSolution::addEquality(const trVector& a, qelReal b) {
  equalities.push_back(Form(a, b));
}

void qelProjectedSolution::addInequality(const trVector& a, qelReal b) {
  inequalities.push_back(Form(a, b));
}

void qelProjectedSolution::addNonLinearEquality(const qelEqualityFunction& h) {
  nonLinear.push_back(h);
}

void qelProjectedSolution::holdAlong(const trVector& a) {
  tangents.push_back(a);
}

qelReal qelProjectedSolution::roundingOf(const trVector& a, qelReal b,
                                         const trVector& x) {
  // The rounding of a'x - b is that of an equality's value b with the
  // gradient a.
  return qelRoundingOfValue(b, a, x);
}

bool qelProjectedSolution::nonLinearMisses(const trVector& y, qelReal* worst,
                                           std::vector<Form>* rows) const {
  *worst = 0.0;
  for (const qelEqualityFunction& h : nonLinear) {
    qelReal value = 0.0;
    trVector gradient(y.size(), 0.0);
    if (!h(y, &value, &gradient) || !std::isfinite(value)) return false;
    for (const qelReal gi : gradient) {
      if (!std::isfinite(gi)) return false;
    }
    const qelReal rounding = qelRoundingOfValue(value, gradient, y);
    if (value != 0.0) {
      const qelReal ratio = (rounding > 0.0)
                                ? std::fabs(value) / rounding
                                : std::numeric_limits<qelReal>::infinity();
      if (ratio > *worst) *worst = ratio;
    }
    if (rows != nullptr) {
      rows->push_back(Form(gradient, qelDot(gradient, y) - value));
    }
  }
  return true;
}

std::vector<qelProjectedSolution::Miss> qelProjectedSolution::misses() const {
  std::vector<Miss> found;
  for (unsigned long k = 0; k < equalities.size(); ++k) {
    const Form& e = equalities[k];
    const qelReal off = std::fabs(qelDot(e.first, x) - e.second);
    // A miss that is not a number is no small one: it is listed.
    if (!(off <= roundingOf(e.first, e.second, x))) {
      found.push_back(Miss{EQUALITY, k, off});
    }
  }
  for (unsigned long k = 0; k < nonLinear.size(); ++k) {
    qelReal value = 0.0;
    trVector gradient(x.size(), 0.0);
    if (!nonLinear[k](x, &value, &gradient) || !std::isfinite(value)) {
      found.push_back(Miss{NONLINEAR_EQUALITY, k,
                           std::numeric_limits<qelReal>::infinity()});
    } else if (!(std::fabs(value) <= qelRoundingOfValue(value, gradient, x))) {
      found.push_back(Miss{NONLINEAR_EQUALITY, k, std::fabs(value)});
    }
  }
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    const Form& c = inequalities[k];
    const qelReal beyond = qelDot(c.first, x) - c.second;
    if (!(beyond <= roundingOf(c.first, c.second, x))) {
      found.push_back(Miss{INEQUALITY, k, beyond});
    }
  }
  for (unsigned long i = 0; i < x.size(); ++i) {
    if (i < lower.size() && x[i] < lower[i]) {
      found.push_back(Miss{LOWER_BOUND, i, lower[i] - x[i]});
    } else if (i < upper.size() && x[i] > upper[i]) {
      found.push_back(Miss{UPPER_BOUND, i, x[i] - upper[i]});
    }
  }
  return found;
}

bool qelProjectedSolution::solve(const std::vector<Form>& rows,
                                 const std::vector<bool>& fixed,
                                 const trVector& units, trVector* y) const {
  // In z = (y - y0) / d the least change is the shortest z with
  // (a_k d).z = b_k - a_k.y0 for every row: z lies in the span of the rows,
  // which Gram-Schmidt makes orthonormal (q_j), the rows being
  // sum_j s_jk q_j; z = sum_j t_j q_j, t found row by row.
  const unsigned long n = y->size();
  std::vector<trVector> q;
  trVector t;
  for (const Form& row : rows) {
    trVector v(n, 0.0);
    for (unsigned long i = 0; i < n && i < row.first.size(); ++i) {
      if (!fixed[i]) v[i] = row.first[i] * units[i];
    }
    const qelReal size = norm(v);
    qelReal target = row.second - qelDot(row.first, *y);
    if (!(size > 0.0)) continue;
    // Twice, so that the rounding of the first leaves no part along q_j.
    for (int pass = 0; pass < 2; ++pass) {
      for (unsigned long j = 0; j < q.size(); ++j) {
        const qelReal s = qelDot(q[j], v);
        for (unsigned long i = 0; i < n; ++i) v[i] -= s * q[j][i];
        target -= s * t[j];
      }
    }
    const qelReal own = norm(v);
    if (!(own > dependence * size)) continue;
    for (qelReal& vi : v) vi /= own;
    q.push_back(v);
    t.push_back(target / own);
  }
  for (unsigned long j = 0; j < q.size(); ++j) {
    for (unsigned long i = 0; i < n; ++i) {
      (*y)[i] += units[i] * t[j] * q[j][i];
    }
  }
  for (const qelReal yi : *y) {
    if (!std::isfinite(yi)) return false;
  }
  return true;
}

bool qelProjectedSolution::project(const trVector& units) {
  point = x;
  if (misses().empty()) return false;
  const unsigned long n = x.size();
  trVector d(n, 1.0);
  for (unsigned long i = 0; i < n && i < units.size(); ++i) {
    if (units[i] > 0.0 && std::isfinite(units[i])) d[i] = units[i];
  }
  // The linear rows, with each nonlinear equality linearised at the last
  // point; without nonlinear equalities the first point is the one.
  std::vector<Form> rows = equalities;
  qelReal worst = 0.0;
  if (!nonLinearMisses(x, &worst, &rows)) return false;
  qelReal best = std::numeric_limits<qelReal>::infinity();
  trVector closest;
  unsigned long withoutGain = 0;
  trVector y = x;
  for (unsigned long step = 0; step < newtonSteps; ++step) {
    if (!nearest(rows, d, &y)) return false;
    rows = equalities;
    if (!nonLinearMisses(y, &worst, &rows)) return false;
    if (worst <= 1.0) {
      point = y;
      return true;
    }
    if (worst < best) {
      best = worst;
      closest = y;
      withoutGain = 0;
    } else if (++withoutGain == stepsWithoutGain) {
      break;
    }
  }
  if (!(best <= roundingOfExpression)) return false;
  point = closest;
  return true;
}

bool qelProjectedSolution::nearest(const std::vector<Form>& linear,
                                   const trVector& d, trVector* y0) const {
  const trVector& from = *y0;
  const unsigned long n = from.size();
  // Coefficients on or beyond a bound stay on it.
  trVector start = from;
  std::vector<bool> fixed(n, false);
  for (unsigned long i = 0; i < n; ++i) {
    if (i < lower.size() && !(from[i] > lower[i])) {
      start[i] = lower[i];
      fixed[i] = true;
    } else if (i < upper.size() && !(from[i] < upper[i])) {
      start[i] = upper[i];
      fixed[i] = true;
    }
  }
  std::vector<bool> active(inequalities.size(), false);
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    const Form& c = inequalities[k];
    active[k] = !(qelDot(c.first, from) - c.second <=
                  roundingOf(c.first, c.second, from));
  }
  auto met = [](const Form& f, const trVector& y) {
    return std::fabs(qelDot(f.first, y) - f.second) <=
           roundingOf(f.first, f.second, y);
  };
  // Each pass holds at least one more coefficient or meets one more
  // inequality, or ends.
  for (unsigned long pass = 0; pass <= n + inequalities.size(); ++pass) {
    std::vector<Form> rows = linear;
    for (unsigned long k = 0; k < inequalities.size(); ++k) {
      if (active[k]) rows.push_back(inequalities[k]);
    }
    const unsigned long count = rows.size();
    for (const trVector& a : tangents) rows.push_back(Form(a, qelDot(a, x)));
    trVector y = start;
    if (!solve(rows, fixed, d, &y)) return false;
    // A second step takes up what the rounding of the first left.
    for (unsigned long k = 0; k < count; ++k) {
      if (met(rows[k], y)) continue;
      if (!solve(rows, fixed, d, &y)) return false;
      break;
    }
    bool changed = false;
    for (unsigned long i = 0; i < n; ++i) {
      if (fixed[i]) continue;
      if (i < lower.size() && y[i] < lower[i]) {
        start[i] = lower[i];
        fixed[i] = true;
        changed = true;
      } else if (i < upper.size() && y[i] > upper[i]) {
        start[i] = upper[i];
        fixed[i] = true;
        changed = true;
      }
    }
    for (unsigned long k = 0; k < inequalities.size(); ++k) {
      const Form& c = inequalities[k];
      if (active[k] ||
          qelDot(c.first, y) - c.second <= roundingOf(c.first, c.second, y)) {
        continue;
      }
      active[k] = true;
      changed = true;
    }
    if (changed) continue;
    for (unsigned long k = 0; k < count; ++k) {
      if (!met(rows[k], y)) return false;
    }
    *y0 = y;
    return true;
  }
  return false;
}
