// The restarts' quasi-Newton steps within a box and on linear equalities
// (qelRestartSteps): the first curvature made positive, the step over the
// variables that no bound holds in the directions that the equalities
// leave free, its cut at the box and its halving by values, the BFGS
// update and the ends of the steps.

#include "qelRestartSteps.h"

#include <algorithm>
#include <cmath>

#include "qelNullSpace.h"
#include "qelSymmetricEigen.h"

namespace {

typedef std::vector<qelReal> Dense;  // row-major

// The first curvature in the units (D H D, D the units), each eigenvalue
// by its size and at least the floor; the identity without a Hessian.
Dense firstCurvature(const qelRestartSteps::Problem& p, unsigned long n) {
  Dense b(n * n, 0.0);
  if (p.curvature.nRows != n || p.curvature.nCols != n) {
    for (unsigned long i = 0; i < n; ++i) b[i * n + i] = 1.0;
    return b;
  }
  Dense a(n * n, 0.0);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      const qelReal h = 0.5 * (p.curvature.rowPtr[i][j] +
                               p.curvature.rowPtr[j][i]);
      a[i * n + j] = std::isfinite(h) ? h * p.units[i] * p.units[j] : 0.0;
    }
  }
  std::vector<qelReal> values;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(a, n, &values, &vectors);
  // In the units, a curvature that the data give is near 1 on the
  // diagonal: the floor is one of those units' own, whatever the largest
  // eigenvalue (a variable without curvature in units of 1e4 beside one
  // with it gives cross terms far beyond).
  const qelReal floor = qelRestartSteps::curvatureFloor;
  for (unsigned long k = 0; k < n; ++k) {
    const qelReal lambda = std::max(std::fabs(values[k]), floor);
    for (unsigned long i = 0; i < n; ++i) {
      const qelReal vi = vectors[i * n + k];
      if (vi == 0.0) continue;
      for (unsigned long j = 0; j < n; ++j) {
        b[i * n + j] += lambda * vi * vectors[j * n + k];
      }
    }
  }
  return b;
}

// Solves m z = r for the symmetric positive matrix m of order k (in
// place of r), adding to the diagonal where rounding leaves a pivot that
// is not positive; false where it cannot.
bool solvePositive(Dense m, unsigned long k, std::vector<qelReal>* r) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    Dense l = m;
    bool ok = true;
    for (unsigned long j = 0; j < k && ok; ++j) {
      qelReal d = l[j * k + j];
      for (unsigned long s = 0; s < j; ++s) d -= l[j * k + s] * l[j * k + s];
      if (!(d > 0.0) || !std::isfinite(d)) {
        ok = false;
        break;
      }
      d = std::sqrt(d);
      l[j * k + j] = d;
      for (unsigned long i = j + 1; i < k; ++i) {
        qelReal v = l[i * k + j];
        for (unsigned long s = 0; s < j; ++s) v -= l[i * k + s] * l[j * k + s];
        l[i * k + j] = v / d;
      }
    }
    if (ok) {
      std::vector<qelReal>& z = *r;
      for (unsigned long i = 0; i < k; ++i) {
        qelReal v = z[i];
        for (unsigned long s = 0; s < i; ++s) v -= l[i * k + s] * z[s];
        z[i] = v / l[i * k + i];
      }
      for (unsigned long ii = k; ii-- > 0;) {
        qelReal v = z[ii];
        for (unsigned long s = ii + 1; s < k; ++s) v -= l[s * k + ii] * z[s];
        z[ii] = v / l[ii * k + ii];
      }
      return true;
    }
    qelReal scale = 0.0;
    for (unsigned long j = 0; j < k; ++j) {
      scale = std::max(scale, std::fabs(m[j * k + j]));
    }
    const qelReal shift = std::max(scale, 1.0) * std::pow(10.0, attempt - 8);
    for (unsigned long j = 0; j < k; ++j) m[j * k + j] += shift;
  }
  return false;
}

// The step -Z (Z' B Z)^-1 Z' g over the moving variables, in the units
// (zero elsewhere), Z the directions that the equalities leave free; and
// the projected gradient's largest component. False where none.
bool stepAt(const qelRestartSteps::Problem& p, const Dense& b, unsigned long n,
            const std::vector<unsigned long>& moving, const trVector& gs,
            trVector* step, qelReal* projected) {
  const unsigned long m = moving.size();
  std::vector<qelVariables> rows;
  for (const std::pair<trVector, qelReal>& e : p.equalities) {
    qelVariables row(m, 0.0);
    bool any = false;
    for (unsigned long a = 0; a < m; ++a) {
      row[a] = e.first[moving[a]] * p.units[moving[a]];
      any = any || row[a] != 0.0;
    }
    if (any) rows.push_back(row);
  }
  const qelMyMatrix z = qelNullSpaceBasis(rows, m, 1e-10);
  const unsigned long k = z.nRows;
  step->assign(n, 0.0);
  *projected = 0.0;
  if (k == 0) return false;
  // Z' g and Z' B Z.
  std::vector<qelReal> r(k, 0.0);
  for (unsigned long c = 0; c < k; ++c) {
    qelReal v = 0.0;
    for (unsigned long a = 0; a < m; ++a) v += z.rowPtr[c][a] * gs[moving[a]];
    r[c] = v;
  }
  Dense bz(k * k, 0.0);
  std::vector<qelReal> bzCol(m, 0.0);
  for (unsigned long c = 0; c < k; ++c) {
    for (unsigned long a = 0; a < m; ++a) {
      qelReal v = 0.0;
      for (unsigned long a2 = 0; a2 < m; ++a2) {
        v += b[moving[a] * n + moving[a2]] * z.rowPtr[c][a2];
      }
      bzCol[a] = v;
    }
    for (unsigned long d = 0; d < k; ++d) {
      qelReal v = 0.0;
      for (unsigned long a = 0; a < m; ++a) v += z.rowPtr[d][a] * bzCol[a];
      bz[d * k + c] = v;
    }
  }
  // The projected gradient Z Z' g, per unit.
  for (unsigned long a = 0; a < m; ++a) {
    qelReal v = 0.0;
    for (unsigned long c = 0; c < k; ++c) v += z.rowPtr[c][a] * r[c];
    *projected = std::max(*projected, std::fabs(v));
  }
  for (qelReal& v : r) v = -v;
  if (!solvePositive(bz, k, &r)) return false;
  for (unsigned long a = 0; a < m; ++a) {
    qelReal v = 0.0;
    for (unsigned long c = 0; c < k; ++c) v += z.rowPtr[c][a] * r[c];
    (*step)[moving[a]] = v;
  }
  return true;
}

// Whether x[i] lies on a bound, within a billionth of its unit (a
// coefficient an optimiser left at 1e-13 beside 0 would cut every step to
// nothing), and which: -1 lower, 1 upper, 0 neither.
int sideAt(const qelRestartSteps::Problem& p, const trVector& x,
           unsigned long i) {
  const qelReal hair = 1e-9 * p.units[i];
  if (x[i] <= p.lower[i] + hair) return -1;
  if (x[i] >= p.upper[i] - hair) return 1;
  return 0;
}

// The step at x over the variables that may move: free, and not on a bound
// that holds them. A variable on a bound is held where its gradient pushes
// out of the box, unless the equalities release it: the steepest descent
// over the others and it, along the equalities, takes it into the box (a
// gradient that pushes out by less than an equality's own slope). Of those
// left to move, one on a bound that the step pushes out is held, and the
// step taken again, until none is.
bool stepWithin(const qelRestartSteps::Problem& p, const Dense& b,
                unsigned long n, const trVector& x, const trVector& gs,
                trVector* step, qelReal* projected) {
  std::vector<unsigned long> moving;
  std::vector<unsigned long> pushed;
  for (unsigned long i : p.free) {
    const int side = sideAt(p, x, i);
    if ((side < 0 && gs[i] > 0.0) || (side > 0 && gs[i] < 0.0)) {
      pushed.push_back(i);
    } else {
      moving.push_back(i);
    }
  }
  if (!pushed.empty() && !p.equalities.empty()) {
    std::vector<unsigned long> all = p.free;
    const Dense identity = [n]() {
      Dense d(n * n, 0.0);
      for (unsigned long i = 0; i < n; ++i) d[i * n + i] = 1.0;
      return d;
    }();
    trVector descent;
    qelReal ignored = 0.0;
    if (stepAt(p, identity, n, all, gs, &descent, &ignored)) {
      for (unsigned long i : pushed) {
        const int side = sideAt(p, x, i);
        if ((side < 0 && descent[i] > 0.0) || (side > 0 && descent[i] < 0.0)) {
          moving.insert(std::lower_bound(moving.begin(), moving.end(), i), i);
        }
      }
    }
  }
  for (;;) {
    if (!stepAt(p, b, n, moving, gs, step, projected)) return false;
    std::vector<unsigned long> kept;
    for (unsigned long i : moving) {
      const int side = sideAt(p, x, i);
      const qelReal d = (*step)[i];
      if ((side < 0 && d < 0.0) || (side > 0 && d > 0.0)) continue;
      kept.push_back(i);
    }
    if (kept.size() == moving.size()) return true;
    moving.swap(kept);
  }
}

// The longest part t <= 1 of the step, in the units, that keeps x in the
// box, and the variable whose bound ends it (n where none does).
qelReal cutAtBox(const qelRestartSteps::Problem& p, const trVector& x,
                 const trVector& step, unsigned long* blocking) {
  qelReal t = 1.0;
  *blocking = x.size();
  for (unsigned long i : p.free) {
    const qelReal d = step[i] * p.units[i];
    if (d == 0.0) continue;
    const qelReal room = d > 0.0 ? p.upper[i] - x[i] : p.lower[i] - x[i];
    const qelReal ti = room / d;
    if (ti < t) {
      t = std::max(0.0, ti);
      *blocking = i;
    }
  }
  return t;
}

// Whether an equality has a term in variable i.
bool inEquality(const qelRestartSteps::Problem& p, unsigned long i) {
  return std::any_of(p.equalities.begin(), p.equalities.end(),
                     [i](const std::pair<trVector, qelReal>& e) {
                       return i < e.first.size() && e.first[i] != 0.0;
                     });
}

// x + t step, in the box (the blocking variable on its bound where the
// whole cut step is taken, and one that no equality holds and that ends
// within a hair of a bound on it: the steps hold it there as if on it).
trVector along(const qelRestartSteps::Problem& p, const trVector& x,
               const trVector& step, qelReal t, qelReal cut,
               unsigned long blocking) {
  trVector y = x;
  for (unsigned long i : p.free) {
    y[i] = std::min(std::max(x[i] + t * step[i] * p.units[i], p.lower[i]),
                    p.upper[i]);
    const int side = sideAt(p, y, i);
    if (side != 0 && !inEquality(p, i)) {
      y[i] = side > 0 ? p.upper[i] : p.lower[i];
    }
  }
  if (t == cut && blocking < y.size()) {
    y[blocking] = step[blocking] > 0.0 ? p.upper[blocking] : p.lower[blocking];
  }
  return y;
}

// A curvature kept by the function's passes, in the units, with the floor.
void withFloorInUnits(const qelRestartSteps::Problem& p, Dense* c) {
  const unsigned long n = p.units.size();
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      qelReal& v = (*c)[i * n + j];
      v = std::isfinite(v) ? v * p.units[i] * p.units[j] : 0.0;
    }
  }
  for (unsigned long i = 0; i < n; ++i) {
    (*c)[i * n + i] += qelRestartSteps::curvatureFloor;
  }
}

// The BFGS update of b in the units from the step x -> y and the gradients
// g -> gy, where the curvature along the step is positive.
void updateByBfgs(const qelRestartSteps::Problem& p, const trVector& x,
                  const trVector& y, const trVector& g, const trVector& gy,
                  Dense* b) {
  const unsigned long n = x.size();
  std::vector<qelReal> s(n, 0.0);
  std::vector<qelReal> dy(n, 0.0);
  qelReal sy = 0.0;
  qelReal ss = 0.0;
  qelReal yy = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    s[i] = (y[i] - x[i]) / p.units[i];
    dy[i] = (gy[i] - g[i]) * p.units[i];
    sy += s[i] * dy[i];
    ss += s[i] * s[i];
    yy += dy[i] * dy[i];
  }
  if (!(sy > 1e-10 * std::sqrt(ss * yy))) return;
  std::vector<qelReal> bs(n, 0.0);
  qelReal sbs = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    qelReal v = 0.0;
    for (unsigned long j = 0; j < n; ++j) v += (*b)[i * n + j] * s[j];
    bs[i] = v;
    sbs += s[i] * v;
  }
  if (!(sbs > 0.0)) return;
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      (*b)[i * n + j] += dy[i] * dy[j] / sy - bs[i] * bs[j] / sbs;
    }
  }
}

// The steps of one run: the point, its value and gradient, the curvature
// in the units and the longest step, and the passes asked for.
class Steps {
 public:
  Steps(const qelRestartSteps::Problem& problem,
        const qelRestartSteps::Limits& limits, qelRestartSteps::Result* out)
      : p(problem), limits(limits), result(*out), n(problem.units.size()) {}

  // The start read (its value and gradient, given or asked for) and the
  // first curvature made; false where the start cannot be read.
  bool begin(const trVector& start);
  // One step from the point: false where the steps end there, with
  // result.how set.
  bool next();

 private:
  // The direction of the step over the variables that may move, in the
  // units, its slope and its largest component, capped at `longest`
  // (*capped where it was); false where the point is a minimum within the
  // tolerance.
  bool direction(trVector* step, qelReal* slope, qelReal* size, bool* capped);
  // The part of the step that falls enough, cut at the box and halved by
  // values alone; false where none does. `whole` says whether the step
  // was taken whole, with its gradient read (unless `withCurvature`).
  bool lineSearch(const trVector& step, qelReal slope, bool withCurvature,
                  trVector* y, qelReal* fy, trVector* gy, bool* whole,
                  qelReal* t);
  // The accepted point's gradient, and its curvature where the next step
  // takes it; false where its pass fails.
  bool readAccepted(const trVector& y, bool whole, bool withCurvature,
                    qelReal* fy, trVector* gy, std::vector<qelReal>* there);
  bool probe(const trVector& x, qelReal* f, trVector* g) {
    return p.evaluate(x, f, g) && std::isfinite(*f) &&
           (g == nullptr || g->size() == n);
  }
  bool withCurvature(const trVector& x, qelReal* f, trVector* g,
                     std::vector<qelReal>* c) {
    ++result.curvaturePasses;
    return p.evaluateWithCurvature(x, f, g, c) && std::isfinite(*f) &&
           g->size() == n && c->size() == n * n;
  }
  // The next step takes the curvature that the pass keeps at its point.
  bool curvatureNext() const {
    return p.evaluateWithCurvature &&
           result.iterations < qelRestartSteps::stepsWithCurvatureThere;
  }

  const qelRestartSteps::Problem& p;
  const qelRestartSteps::Limits& limits;
  qelRestartSteps::Result& result;
  const unsigned long n;
  trVector x;
  qelReal f = 0.0;
  trVector g;
  Dense b;
  // The longest step, in units, that the steps try: doubled after a step
  // taken whole, set to the step taken after one halved.
  qelReal longest = qelRestartSteps::initialLongest;
  bool reset = false;
  // The gains of the last stallSteps steps, in the order they came (a
  // ring), and their sum.
  std::vector<qelReal> gains;
  qelReal gained = 0.0;
  // Whether the steps have stalled: the last stallSteps of them gained no
  // more than the values' rounding together.
  bool stalled(qelReal gain) {
    const unsigned long k = qelRestartSteps::stallSteps;
    if (!(limits.stallTolerance > 0.0)) return false;
    if (gains.size() < k) {
      gains.push_back(gain);
      gained += gain;
    } else {
      const unsigned long at = result.iterations % k;
      gained += gain - gains[at];
      gains[at] = gain;
    }
    return gains.size() == k && gained <= limits.stallTolerance;
  }
};

bool Steps::begin(const trVector& start) {
  x = start;
  f = p.startValue;
  g = p.startGradient;
  if (g.size() == n) {
    result.point = x;
    result.value = f;
    b = firstCurvature(p, n);
    return true;
  }
  // A start of its own: the curvature that its pass keeps there, where it
  // keeps one, as an estimation from it would take it.
  std::vector<qelReal> there;
  if (p.evaluateWithCurvature && withCurvature(x, &f, &g, &there)) {
    withFloorInUnits(p, &there);
    b.swap(there);
  } else {
    if (!probe(x, &f, &g)) return false;
    b = firstCurvature(p, n);
  }
  result.point = x;
  result.value = f;
  return true;
}

bool Steps::direction(trVector* step, qelReal* slope, qelReal* size,
                      bool* capped) {
  trVector gs(n, 0.0);
  for (unsigned long i = 0; i < n; ++i) gs[i] = g[i] * p.units[i];
  qelReal projected = 0.0;
  if (!stepWithin(p, b, n, x, gs, step, &projected) ||
      projected <= limits.gradientTolerance) {
    return false;
  }
  *slope = 0.0;
  for (unsigned long i = 0; i < n; ++i) *slope += gs[i] * (*step)[i];
  if (!(*slope < 0.0)) return false;
  *size = 0.0;
  for (unsigned long i = 0; i < n; ++i) {
    *size = std::max(*size, std::fabs((*step)[i]));
  }
  *capped = *size > longest;
  if (*capped) {
    const qelReal shrink = longest / *size;
    for (qelReal& v : *step) v *= shrink;
    *slope *= shrink;
  }
  return true;
}

bool Steps::lineSearch(const trVector& step, qelReal slope,
                       bool withCurvature, trVector* y, qelReal* fy,
                       trVector* gy, bool* whole, qelReal* t) {
  unsigned long blocking = n;
  const qelReal cut = cutAtBox(p, x, step, &blocking);
  *t = cut;
  // The whole step is read with its gradient, which the next step needs;
  // the halved ones, and a point whose curvature the next step takes
  // (read by its own pass once accepted), by their values alone.
  for (int halvings = 0; halvings < 30 && *t > 0.0; ++halvings) {
    *y = along(p, x, step, *t, cut, blocking);
    gy->clear();
    const bool withGradient = halvings == 0 && !withCurvature;
    if (probe(*y, fy, withGradient ? gy : nullptr) &&
        *fy <= f + 1e-4 * *t * slope) {
      *whole = halvings == 0;
      return true;
    }
    *t *= 0.5;
  }
  return false;
}

bool Steps::readAccepted(const trVector& y, bool whole, bool curvature,
                         qelReal* fy, trVector* gy,
                         std::vector<qelReal>* there) {
  if (curvature) {
    if (withCurvature(y, fy, gy, there)) {
      withFloorInUnits(p, there);
      return true;
    }
    there->clear();
  }
  if (whole && !curvature && gy->size() == n) return true;
  return probe(y, fy, gy);
}

bool Steps::next() {
  trVector step;
  qelReal slope = 0.0;
  qelReal size = 0.0;
  bool capped = false;
  if (!direction(&step, &slope, &size, &capped)) {
    result.how = qelRestartSteps::How::Converged;
    return false;
  }
  const bool curvature = curvatureNext();
  trVector y;
  trVector gy;
  qelReal fy = 0.0;
  qelReal t = 0.0;
  bool whole = false;
  if (!lineSearch(step, slope, curvature, &y, &fy, &gy, &whole, &t)) {
    // A curvature that no longer fits: once, the units' own again.
    if (reset) {
      result.how = qelRestartSteps::How::Converged;
      return false;
    }
    reset = true;
    std::fill(b.begin(), b.end(), 0.0);
    for (unsigned long i = 0; i < n; ++i) b[i * n + i] = 1.0;
    longest = qelRestartSteps::initialLongest;
    return true;
  }
  reset = false;
  longest = whole ? 2.0 * longest
                  : std::max(t * std::min(size, longest), 1e-8);
  std::vector<qelReal> there;
  if (!readAccepted(y, whole, curvature, &fy, &gy, &there)) {
    result.how = qelRestartSteps::How::Failed;
    return false;
  }
  if (there.size() == n * n) {
    b.swap(there);
  } else {
    updateByBfgs(p, x, y, g, gy, &b);
  }
  const qelReal gain = f - fy;
  x = y;
  f = fy;
  g = gy;
  result.point = x;
  result.value = f;
  // A whole step of the model's own length that gains no more: the
  // minimum, within what the values tell (one capped short of it says
  // nothing of the gain left); so is a run of steps that together gain
  // no more than the values' rounding.
  if ((whole && !capped && gain <= limits.gainTolerance) || stalled(gain)) {
    ++result.iterations;
    result.how = qelRestartSteps::How::Converged;
    return false;
  }
  ++result.iterations;
  return true;
}

}  // namespace

qelRestartSteps::Result qelRestartSteps::run(const Problem& p,
                                             const trVector& start,
                                             const Limits& limits) {
  Result result;
  const unsigned long n = start.size();
  if (p.lower.size() != n || p.upper.size() != n || p.units.size() != n ||
      !p.evaluate) {
    return result;
  }
  Steps steps(p, limits, &result);
  if (!steps.begin(start)) {
    result.how = How::Failed;
    return result;
  }
  for (unsigned long it = 0; it < limits.iterations; ++it) {
    if (!steps.next()) return result;
  }
  result.how = How::Limit;
  return result;
}
