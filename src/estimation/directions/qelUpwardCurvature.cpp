// The directions along which the decomposed matrix of the
// variance-covariance step curves upward, with the sign that its singular
// value decomposition hides.

#include "qelUpwardCurvature.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "qelDotProduct.h"
#include "qelSymmetricEigen.h"

namespace {

// Two singular values this close, relative to the larger, are equal to
// the decomposition's rounding: their singular vectors may be any
// rotation of their plane.
const qelReal clusterGap = qelSQRT_EPSILON;

// The first step of a rise's search makes this many times what is beyond
// rounding, by the curvature alone; the farthest a search steps, in
// units of the direction.
const qelReal firstRise = 1e3;
const qelReal farthest = 1e15;
// At most this many steps on each side, each twice the one before.
const int doublings = 40;
// Near the point the rise grows as the curvature's square law says: where
// the rises at a step and at jumpSteps doublings beyond it stand in the
// ratio 4^jumpSteps to within squareLaw of it, the steps between them
// follow that law too (each a positive rise below the farther one), and
// the search passes over them.
const int jumpSteps = 3;
const qelReal squareLaw = 1e-2;
// The part of the rise to which the two sides of a direction read alike.
const qelReal mirrorPart = 1e-6;

// P x.
std::vector<qelReal> times(const qelMyMatrix& p, const std::vector<qelReal>& x) {
  std::vector<qelReal> y(p.nRows, 0.0);
  for (unsigned long i = 0; i < p.nRows; ++i) {
    for (unsigned long j = 0; j < p.nCols && j < x.size(); ++j) {
      y[i] += p.rowPtr[i][j] * x[j];
    }
  }
  return y;
}

// Column `col` of m over its first k rows.
std::vector<qelReal> columnOf(const qelMyMatrix& m, unsigned long col,
                              unsigned long k) {
  std::vector<qelReal> column(k, 0.0);
  for (unsigned long r = 0; r < k && r < m.nRows; ++r) {
    column[r] = m.rowPtr[r][col];
  }
  return column;
}

// x / |x|; x itself when it has no length.
qelVariables normalised(qelVariables x) {
  const qelReal length = std::sqrt(qelDot(x, x));
  if (length > 0.0 && std::isfinite(length)) {
    for (qelReal& e : x) e /= length;
  }
  return x;
}

// The largest rise of the search, the step it was read at and the value
// there, kept in the order the steps are read.
struct RayBest {
  explicit RayBest(qelReal fx) : fx(fx), value(fx) {}
  const qelReal fx;
  qelReal rise = 0.0;
  qelReal at = 0.0;
  qelReal value;
  void keep(qelReal t, qelReal there) {
    if (fx - there > rise) {
      rise = fx - there;
      at = t;
      value = there;
    }
  }
};

// One side of the search for a rise: its steps, the shortest doubled k
// times (k < doublings) and cut at the room, and the values read at them.
class Ray {
 public:
  using Value = std::function<bool(qelReal t, qelReal* value)>;

  Ray(qelReal sign, qelReal first, qelReal room)
      : sign(sign), room(room), shortest(std::min(first, room)),
        steps(doublings) {}

  /// From the shortest step, doubled until the log-likelihood is back
  /// below the point's; where the rise at a step eight times the last
  /// keeps the square law with the last's, the two steps between are
  /// passed over. False with err set on an error.
  bool walk(const Value& f, qelReal fx, RayBest* best, qelError*& err) {
    if (!(shortest > 0.0)) return true;
    const qelReal law = std::ldexp(1.0, 2 * jumpSteps);
    qelReal last = 0.0;
    bool lawHolds = true;
    for (int k = 0; k < doublings; ++k) {
      const int ahead = k - 1 + jumpSteps;
      if (k > 0 && lawHolds && ahead < doublings && uncut(ahead)) {
        const Step& a = read(ahead, f);
        if (err != NULL) return false;
        const qelReal rise = fx - a.value;
        if (a.ok && rise > 0.0 &&
            std::fabs(rise - law * last) <= squareLaw * law * last) {
          keep(ahead, best);
          last = rise;
          k = ahead;
          continue;
        }
        lawHolds = false;
      }
      const Step& s = read(k, f);
      if (err != NULL) return false;
      if (!s.ok) break;
      keep(k, best);
      const qelReal rise = fx - s.value;
      // Once the log-likelihood is back below the point's, the ray has
      // passed the rise.
      if (!(rise > 0.0) || !uncut(k)) {
        if (!(rise > 0.0)) fell = k;
        break;
      }
      last = rise;
    }
    return true;
  }

  /// Whether this side reads as `other` mirrored, as a direction that
  /// parts classes merged at the point does, the other side parting them
  /// with their names exchanged: at the first step, and at the steps
  /// before, of and after the rise that `other` read before it fell
  /// back, each value this side reads is other's to a part in a million
  /// of that rise. The steps between then follow other's too, each a
  /// positive rise below those read, and are passed over. False where it
  /// does not (or err is set): the steps read are kept for the walk.
  bool mirrors(const Ray& other, const Value& f, qelReal fx, RayBest* best,
               qelError*& err) {
    const int top = other.bestStep;
    if (!(shortest > 0.0) || shortest != other.shortest || top < 2 ||
        other.fell != top + 1 || !uncut(top + 1) || !other.uncut(top + 1) ||
        !other.steps[0].ok || !other.steps[top - 1].ok) {
      return false;
    }
    const qelReal tolerance = mirrorPart * (fx - other.steps[top].value);
    const int read[] = {0, top - 1, top, top + 1};
    for (const int k : read) {
      const Step& s = this->read(k, f);
      if (err != NULL || !s.ok ||
          !(std::fabs(s.value - other.steps[k].value) <= tolerance) ||
          ((fx - s.value > 0.0) != (k <= top))) {
        return false;
      }
    }
    for (const int k : read) keep(k, best);
    fell = top + 1;
    return true;
  }

 private:
  struct Step {
    bool read = false;
    bool ok = false;
    qelReal value = 0.0;
  };
  bool uncut(int k) const { return std::ldexp(shortest, k) < room; }
  qelReal stepOf(int k) const { return std::min(std::ldexp(shortest, k), room); }
  const Step& read(int k, const Value& f) {
    Step& s = steps[k];
    if (!s.read) {
      s.read = true;
      s.ok = f(sign * stepOf(k), &s.value);
    }
    return s;
  }
  void keep(int k, RayBest* best) {
    const qelReal before = best->rise;
    best->keep(sign * stepOf(k), steps[k].value);
    if (best->rise > before) bestStep = k;
  }

  const qelReal sign;
  const qelReal room;
  const qelReal shortest;
  std::vector<Step> steps;
  /// The step of this side's largest rise kept, and where the
  /// log-likelihood fell back below the point's (-1: none).
  int bestStep = -1;
  int fell = -1;
};

}  // namespace

qelReal qelUpwardCurvature::alongColumn(const qelMyMatrix& u,
                                        const qelMyMatrix& v,
                                        const qelVariables& w,
                                        unsigned long col, unsigned long k) {
  // A symmetric P has P v = w u, so that v' P v = w (u . v): the sign that
  // the decomposition hides in u = -v, in linear time.
  return w[col] * qelDot(columnOf(u, col, k), columnOf(v, col, k));
}

std::vector<qelUpwardCurvature::Curvature> qelUpwardCurvature::curvatures(
    const qelMyMatrix& projected, const qelMyMatrix& u, const qelMyMatrix& v,
    const qelVariables& w, const std::vector<qelReal>& rounding,
    const std::vector<bool>& readAlongItself) {
  const unsigned long k = projected.nRows;
  const unsigned long m = std::min<unsigned long>(w.size(), v.nCols);
  // The columns by decreasing singular value, in clusters of values equal
  // within the decomposition's rounding.
  std::vector<unsigned long> order(m);
  std::iota(order.begin(), order.end(), 0ul);
  std::stable_sort(order.begin(), order.end(),
                   [&](unsigned long a, unsigned long b) {
                     return std::fabs(w[a]) > std::fabs(w[b]);
                   });
  std::vector<Curvature> all;
  for (unsigned long start = 0; start < m;) {
    unsigned long end = start + 1;
    while (end < m && std::fabs(w[order[end - 1]]) - std::fabs(w[order[end]]) <=
                          clusterGap * std::fabs(w[order[end - 1]])) {
      ++end;
    }
    const unsigned long c = end - start;
    std::vector<std::vector<qelReal> > columns(c);
    qelReal clusterRounding = 0.0;
    bool withinFloor = false;
    for (unsigned long a = 0; a < c; ++a) {
      const unsigned long col = order[start + a];
      columns[a] = columnOf(v, col, k);
      if (col < rounding.size()) {
        clusterRounding = std::max(clusterRounding, rounding[col]);
      }
      if (col < readAlongItself.size() && readAlongItself[col]) {
        withinFloor = true;
      }
    }
    if (c == 1) {
      Curvature one;
      one.vector = columns[0];
      one.value = alongColumn(u, v, w, order[start], k);
      one.rounding = clusterRounding;
      one.withinFloor = withinFloor;
      all.push_back(one);
    } else {
      // The matrix on the cluster's plane, V_c' P V_c, and its
      // eigenvectors there.
      std::vector<std::vector<qelReal> > actions(c);
      for (unsigned long a = 0; a < c; ++a) {
        actions[a] = times(projected, columns[a]);
      }
      std::vector<qelReal> onPlane(c * c, 0.0);
      for (unsigned long a = 0; a < c; ++a) {
        for (unsigned long b = 0; b < c; ++b) {
          onPlane[a * c + b] = 0.5 * (qelDot(columns[a], actions[b]) +
                                      qelDot(columns[b], actions[a]));
        }
      }
      std::vector<qelReal> values;
      std::vector<qelReal> vectors;
      qelSymmetricEigen(onPlane, c, &values, &vectors);
      for (unsigned long e = 0; e < c; ++e) {
        Curvature one;
        one.vector.assign(k, 0.0);
        for (unsigned long a = 0; a < c; ++a) {
          for (unsigned long r = 0; r < k; ++r) {
            one.vector[r] += vectors[a * c + e] * columns[a][r];
          }
        }
        one.vector = normalised(one.vector);
        one.value = values[e];
        one.rounding = clusterRounding;
        one.withinFloor = withinFloor;
        all.push_back(one);
      }
    }
    start = end;
  }
  return all;
}

std::vector<qelUpwardCurvature::Direction> qelUpwardCurvature::upward(
    const std::vector<Curvature>& all, qelReal beyond, const Over& over) {
  const std::vector<unsigned long>& free = *over.free;
  std::vector<Direction> found;
  for (const Curvature& c : all) {
    if (!(c.value < -beyond * c.rounding)) continue;
    Direction d;
    d.equilibrated.assign(over.n, 0.0);
    d.units.assign(over.n, 0.0);
    for (unsigned long a = 0; a < free.size(); ++a) {
      qelReal u = 0.0;
      if (over.zt == nullptr) {
        u = (a < c.vector.size()) ? c.vector[a] : 0.0;
      } else {
        for (unsigned long r = 0; r < over.zt->nRows && r < c.vector.size();
             ++r) {
          u += over.zt->rowPtr[r][a] * c.vector[r];
        }
      }
      d.equilibrated[free[a]] = u;
      d.units[free[a]] = (*over.scales)[a] * u;
    }
    // Z has orthonormal columns: the direction keeps its length 1 over
    // the free variables, and its curvature in the equilibrated units.
    const qelReal length = std::sqrt(qelDot(d.units, d.units));
    d.units = normalised(d.units);
    d.curvature = c.value;
    d.rounding = c.rounding;
    d.alongUnits = (length > 0.0) ? c.value / (length * length) : 0.0;
    d.withinFloor = c.withinFloor;
    found.push_back(d);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Direction& a, const Direction& b) {
                     return a.curvature < b.curvature;
                   });
  return found;
}

qelUpwardCurvature::Direction qelUpwardCurvature::fromReading(
    const qelVariables& units, qelReal curvature, qelReal error, qelReal rise,
    const Over& over) {
  const std::vector<unsigned long>& free = *over.free;
  Direction d;
  d.read = true;
  d.units = units;
  d.alongUnits = curvature;
  d.readError = error;
  d.rise = rise;
  // In the equilibrated units the direction is D^-1 d: its curvature
  // there, along D^-1 d / |D^-1 d|, is d'Hd / |D^-1 d|^2.
  d.equilibrated.assign(over.n, 0.0);
  for (unsigned long a = 0; a < free.size(); ++a) {
    const qelReal s = (*over.scales)[a];
    if (free[a] < units.size() && s != 0.0) {
      d.equilibrated[free[a]] = units[free[a]] / s;
    }
  }
  const qelReal length = std::sqrt(qelDot(d.equilibrated, d.equilibrated));
  d.equilibrated = normalised(d.equilibrated);
  const qelReal squared = (length > 0.0) ? length * length : 1.0;
  d.curvature = curvature / squared;
  d.rounding = error / squared;
  return d;
}

qelReal qelUpwardCurvature::firstStep(qelReal fx, qelReal curvature) {
  const qelReal atX = qelEPSILON * std::fabs(fx);
  const qelReal target =
      firstRise * qelCurvatureAlongDirection::roundingTimes * atX;
  return std::sqrt(2.0 * target / -curvature);
}

qelUpwardCurvature::Rise qelUpwardCurvature::riseAlong(
    const qelCurvatureAlongDirection::Value& value, const trVector& x,
    qelReal fx, const trVector& d, const trVector& lower,
    const trVector& upper, qelReal curvature, qelError*& err) {
  using Along = qelCurvatureAlongDirection;
  Rise found;
  const unsigned long n = x.size();
  if (!(curvature < 0.0) || d.size() != n || !std::isfinite(fx)) {
    return found;
  }
  // No value is known closer than its own last place.
  const qelReal atX = qelEPSILON * std::fabs(fx);
  const qelReal first = firstStep(fx, curvature);
  trVector at;
  const auto f = [&](qelReal t, qelReal* out) {
    at = x;
    for (unsigned long i = 0; i < n; ++i) at[i] += t * d[i];
    ++found.values;
    return value(at, out, err) && err == NULL && std::isfinite(*out);
  };
  Ray plus(1.0, first, Along::roomAlong(x, d, lower, upper, 1.0, farthest));
  Ray minus(-1.0, first, Along::roomAlong(x, d, lower, upper, -1.0, farthest));
  RayBest best(fx);
  if (!plus.walk(f, fx, &best, err)) return found;
  if (!minus.mirrors(plus, f, fx, &best, err) &&
      (err != NULL || !minus.walk(f, fx, &best, err))) {
    return found;
  }
  if (!(best.rise > 0.0)) return found;
  // Judged by the rounding where it was read, and at the point.
  at = x;
  for (unsigned long i = 0; i < n; ++i) at[i] += best.at * d[i];
  const qelReal there =
      Along::roundingAt(value, at, best.value, lower, upper, err);
  found.values += 3;
  if (err != NULL || there < 0.0) return found;
  found.rounding = std::max(atX, there);
  if (best.rise > Along::roundingTimes * found.rounding) {
    found.rise = best.rise;
    found.at = best.at;
  }
  return found;
}

unsigned long qelUpwardCurvature::heldAlong(
    const Direction& direction, const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& avoided) {
  const auto largestOf = [&](bool avoiding) {
    const auto component = [&](unsigned long a) {
      if (free[a] >= direction.equilibrated.size() ||
          (avoiding &&
           std::binary_search(avoided.begin(), avoided.end(), free[a]))) {
        return 0.0;
      }
      return std::fabs(direction.equilibrated[free[a]]);
    };
    qelReal largest = 0.0;
    for (unsigned long a = 0; a < free.size(); ++a) {
      largest = std::max(largest, component(a));
    }
    // Of components that the rounding of the decomposition alone tells
    // apart (the mass points of classes at a point of their symmetry),
    // the first: the variable named is the same whatever that rounding.
    for (unsigned long a = 0; a < free.size(); ++a) {
      const qelReal e = component(a);
      if (e > 0.0 && e >= (1.0 - sameComponent) * largest) return a;
    }
    return static_cast<unsigned long>(free.size());
  };
  const unsigned long held = largestOf(true);
  return held < free.size() ? held : largestOf(false);
}

std::vector<unsigned long> qelUpwardCurvature::variablesOf(
    const std::vector<qelVariables>& directions, qelReal share) {
  std::vector<unsigned long> along;
  for (const qelVariables& d : directions) {
    qelReal largest = 0.0;
    for (qelReal e : d) largest = std::max(largest, std::fabs(e));
    for (unsigned long k = 0; k < d.size(); ++k) {
      if (std::fabs(d[k]) >= share * largest &&
          std::find(along.begin(), along.end(), k) == along.end()) {
        along.push_back(k);
      }
    }
  }
  std::sort(along.begin(), along.end());
  return along;
}

std::vector<unsigned long> qelUpwardCurvature::combinationOf(
    const std::vector<qelVariables>& directions,
    const std::vector<unsigned long>& takenOut, qelReal share) {
  std::vector<unsigned long> along = variablesOf(directions, share);
  along.insert(along.end(), takenOut.begin(), takenOut.end());
  std::sort(along.begin(), along.end());
  along.erase(std::unique(along.begin(), along.end()), along.end());
  return along;
}
