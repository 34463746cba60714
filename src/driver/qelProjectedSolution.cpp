// An optimiser's final point moved onto the linear constraints and into
// the box that it misses by a little (qelProjectedSolution).

#include "qelProjectedSolution.h"

#include <cmath>

#include "qelDotProduct.h"

namespace {

qelReal norm(const trVector& v) { return std::sqrt(qelDot(v, v)); }

// The part of a row below which it adds no direction of its own to those
// before it: it is then met with them, or not at all.
const qelReal dependence = 1e-10;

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

void qelProjectedSolution::holdAlong(const trVector& a) {
  tangents.push_back(a);
}

qelReal qelProjectedSolution::roundingOf(const trVector& a, qelReal b,
                                         const trVector& x) {
  qelReal size = std::fabs(b);
  unsigned long terms = 0;
  for (unsigned long i = 0; i < a.size() && i < x.size(); ++i) {
    if (a[i] == 0.0) continue;
    ++terms;
    size += std::fabs(a[i] * x[i]);
  }
  return static_cast<qelReal>(terms + 2) * qelEPSILON * size;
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
  // Coefficients on or beyond a bound stay on it.
  trVector start = x;
  std::vector<bool> fixed(n, false);
  for (unsigned long i = 0; i < n; ++i) {
    if (i < lower.size() && !(x[i] > lower[i])) {
      start[i] = lower[i];
      fixed[i] = true;
    } else if (i < upper.size() && !(x[i] < upper[i])) {
      start[i] = upper[i];
      fixed[i] = true;
    }
  }
  std::vector<bool> active(inequalities.size(), false);
  for (unsigned long k = 0; k < inequalities.size(); ++k) {
    const Form& c = inequalities[k];
    active[k] =
        !(qelDot(c.first, x) - c.second <= roundingOf(c.first, c.second, x));
  }
  auto met = [](const Form& f, const trVector& y) {
    return std::fabs(qelDot(f.first, y) - f.second) <=
           roundingOf(f.first, f.second, y);
  };
  // Each pass holds at least one more coefficient or meets one more
  // inequality, or ends.
  for (unsigned long pass = 0; pass <= n + inequalities.size(); ++pass) {
    std::vector<Form> rows = equalities;
    for (unsigned long k = 0; k < inequalities.size(); ++k) {
      if (active[k]) rows.push_back(inequalities[k]);
    }
    const unsigned long linear = rows.size();
    for (const trVector& a : tangents) rows.push_back(Form(a, qelDot(a, x)));
    trVector y = start;
    if (!solve(rows, fixed, d, &y)) return false;
    // A second step takes up what the rounding of the first left.
    for (unsigned long k = 0; k < linear; ++k) {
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
    for (unsigned long k = 0; k < linear; ++k) {
      if (!met(rows[k], y)) return false;
    }
    point = y;
    return true;
  }
  return false;
}
