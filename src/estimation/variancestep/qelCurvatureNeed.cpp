// Whether a verdict of the variance step needs the log-likelihood's own
// curvature under gevVarCovarFromBHHH (qelCurvatureNeed.h): one
// predicate, each clause a function of its own.

#include "qelCurvatureNeed.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelNullSpace.h"
#include "qelOptimalityTolerances.h"
#include "qelRobustMatrix.h"
#include "qelVariables.h"

namespace {

// The Cholesky factor L (lower, row-major, order m) of the symmetric a
// less `shift` on its diagonal; false where that matrix is not positive
// definite.
bool cholesky(const std::vector<qelReal>& a, unsigned long m, qelReal shift,
              std::vector<qelReal>* l) {
  l->assign(m * m, 0.0);
  for (unsigned long j = 0; j < m; ++j) {
    qelReal d = a[j * m + j] - shift;
    for (unsigned long k = 0; k < j; ++k) d -= (*l)[j * m + k] * (*l)[j * m + k];
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    const qelReal root = std::sqrt(d);
    (*l)[j * m + j] = root;
    for (unsigned long i = j + 1; i < m; ++i) {
      qelReal s = a[i * m + j];
      for (unsigned long k = 0; k < j; ++k) s -= (*l)[i * m + k] * (*l)[j * m + k];
      (*l)[i * m + j] = s / root;
    }
  }
  return true;
}

// The inverse of L L' (row-major, order m), from its Cholesky factor L.
std::vector<qelReal> inverseFromCholesky(const std::vector<qelReal>& l,
                                         unsigned long m) {
  // L^-1 by forward substitution, then (L^-1)' L^-1.
  std::vector<qelReal> li(m * m, 0.0);
  for (unsigned long c = 0; c < m; ++c) {
    for (unsigned long i = c; i < m; ++i) {
      qelReal s = (i == c) ? 1.0 : 0.0;
      for (unsigned long k = c; k < i; ++k) s -= l[i * m + k] * li[k * m + c];
      li[i * m + c] = s / l[i * m + i];
    }
  }
  std::vector<qelReal> inv(m * m, 0.0);
  for (unsigned long i = 0; i < m; ++i) {
    for (unsigned long j = 0; j <= i; ++j) {
      qelReal s = 0.0;
      for (unsigned long k = i; k < m; ++k) s += li[k * m + i] * li[k * m + j];
      inv[i * m + j] = s;
      inv[j * m + i] = s;
    }
  }
  return inv;
}

}  // namespace

qelCurvatureNeed::Inverse qelCurvatureNeed::inverseOf(const Point& p) {
  Inverse v;
  const trVector& x = *p.x;
  const qelMyMatrix& b = *p.bhhh;
  const unsigned long n = x.size();
  for (unsigned long i = 0; i < n; ++i) {
    if ((*p.upper)[i] > (*p.lower)[i]) v.free.push_back(i);
  }
  const unsigned long m = v.free.size();
  if (b.nRows < n || b.nCols < n) {
    v.flat = true;
    return v;
  }
  // Equilibrated: each variable's BHHH curvature 1. A variable whose
  // items' scores are all 0 has none.
  std::vector<qelReal> d(m, 0.0);
  for (unsigned long a = 0; a < m; ++a) {
    const qelReal bii = b.rowPtr[v.free[a]][v.free[a]];
    if (!(bii > 0.0) || !std::isfinite(bii)) {
      v.flat = true;
      return v;
    }
    d[a] = 1.0 / std::sqrt(bii);
  }
  // The directions that the equalities leave free, in those units.
  std::vector<qelVariables> rows;
  for (const trVector& g : p.equalities) {
    qelVariables r(m, 0.0);
    bool any = false;
    for (unsigned long a = 0; a < m; ++a) {
      if (v.free[a] < g.size()) r[a] = g[v.free[a]] * d[a];
      any = any || r[a] != 0.0;
    }
    if (any) rows.push_back(r);
  }
  qelMyMatrix z;
  unsigned long k = m;
  if (!rows.empty()) {
    z = qelNullSpaceBasis(rows, m, qelSQRT_EPSILON);
    k = z.nRows;
  }
  v.matrix = qelMyMatrix(m, m, 0.0);
  if (k == 0) return v;
  // Items no more than the free directions leave the BHHH matrix a
  // direction without curvature.
  if (qelRobustMatrix::isRankShort(p.items, k)) {
    v.flat = true;
    return v;
  }
  // S = D B D, and M = Z S Z' where equalities bind.
  std::vector<qelReal> s(m * m, 0.0);
  for (unsigned long a = 0; a < m; ++a) {
    for (unsigned long c = 0; c < m; ++c) {
      s[a * m + c] = b.rowPtr[v.free[a]][v.free[c]] * d[a] * d[c];
    }
  }
  std::vector<qelReal> mm;
  if (rows.empty()) {
    mm = s;
  } else {
    std::vector<qelReal> zs(k * m, 0.0);
    for (unsigned long r = 0; r < k; ++r) {
      for (unsigned long c = 0; c < m; ++c) {
        qelReal t = 0.0;
        for (unsigned long a = 0; a < m; ++a) t += z.rowPtr[r][a] * s[a * m + c];
        zs[r * m + c] = t;
      }
    }
    mm.assign(k * k, 0.0);
    for (unsigned long r = 0; r < k; ++r) {
      for (unsigned long q = 0; q < k; ++q) {
        qelReal t = 0.0;
        for (unsigned long c = 0; c < m; ++c) t += zs[r * m + c] * z.rowPtr[q][c];
        mm[r * k + q] = t;
      }
    }
  }
  std::vector<qelReal> l;
  if (!cholesky(mm, k, flatLevel, &l)) {
    v.flat = true;
    return v;
  }
  cholesky(mm, k, 0.0, &l);
  const std::vector<qelReal> inv = inverseFromCholesky(l, k);
  // V = D Z' M^-1 Z D over the free variables.
  std::vector<qelReal> w(m * k, 0.0);
  for (unsigned long a = 0; a < m; ++a) {
    for (unsigned long q = 0; q < k; ++q) {
      if (rows.empty()) {
        w[a * k + q] = (a == q) ? 1.0 : 0.0;
      } else {
        w[a * k + q] = z.rowPtr[q][a];
      }
    }
  }
  for (unsigned long a = 0; a < m; ++a) {
    for (unsigned long c = 0; c < m; ++c) {
      qelReal t = 0.0;
      for (unsigned long r = 0; r < k; ++r) {
        if (w[a * k + r] == 0.0) continue;
        for (unsigned long q = 0; q < k; ++q) {
          t += w[a * k + r] * inv[r * k + q] * w[c * k + q];
        }
      }
      v.matrix.rowPtr[a][c] = t * d[a] * d[c];
    }
  }
  return v;
}

qelReal qelCurvatureNeed::standardError(const Inverse& v, unsigned long i) {
  const auto at = std::lower_bound(v.free.begin(), v.free.end(), i);
  if (at == v.free.end() || *at != i) {
    return std::numeric_limits<qelReal>::infinity();
  }
  const unsigned long a = at - v.free.begin();
  return std::sqrt(std::max(0.0, v.matrix.rowPtr[a][a]));
}

// The gradient in the metric of the inverse, sqrt(g' V g), as the step
// measures a point once it has inverted its matrix.
bool qelCurvatureNeed::endBeyondTolerance(const Point& p, const Inverse& v) {
  const trVector& g = *p.gradient;
  qelReal quadratic = 0.0;
  for (unsigned long a = 0; a < v.free.size(); ++a) {
    for (unsigned long c = 0; c < v.free.size(); ++c) {
      quadratic += g[v.free[a]] * v.matrix.rowPtr[a][c] * g[v.free[c]];
    }
  }
  return !(std::sqrt(std::max(0.0, quadratic)) <=
           endShare * qelOptimalityTolerance);
}

bool qelCurvatureNeed::boundWithinReach(const Point& p, const Inverse& v) {
  const trVector& x = *p.x;
  for (unsigned long i : v.free) {
    const qelReal distance =
        std::min(x[i] - (*p.lower)[i], (*p.upper)[i] - x[i]);
    if (!(distance > reach * standardError(v, i))) return true;
    // An end within the optimisers' own tolerance of a bound.
    const qelReal near = std::min(std::fabs((*p.lower)[i]),
                                  std::fabs((*p.upper)[i]));
    if (!(distance > qelSQRT_EPSILON * std::max(1.0, near))) return true;
  }
  return false;
}

bool qelCurvatureNeed::inequalityWithinReach(const Point& p,
                                             const Inverse& v) {
  if (p.nonLinearInequalities > 0) return true;
  const trVector& x = *p.x;
  for (const std::pair<trVector, qelReal>& c : p.inequalities) {
    const trVector& a = c.first;
    qelReal ax = 0.0;
    for (unsigned long i = 0; i < a.size() && i < x.size(); ++i) ax += a[i] * x[i];
    qelReal variance = 0.0;
    for (unsigned long r = 0; r < v.free.size(); ++r) {
      const unsigned long i = v.free[r];
      if (i >= a.size() || a[i] == 0.0) continue;
      for (unsigned long q = 0; q < v.free.size(); ++q) {
        const unsigned long j = v.free[q];
        if (j < a.size()) variance += a[i] * v.matrix.rowPtr[r][q] * a[j];
      }
    }
    const qelReal slack = c.second - ax;
    if (!(slack > reach * std::sqrt(std::max(0.0, variance)))) return true;
  }
  return false;
}

bool qelCurvatureNeed::mergedClasses(const Point& p, const Inverse& v) {
  if (p.classes == nullptr || p.classes->empty()) return false;
  const trVector& x = *p.x;
  for (const qelLatentClasses::Pair& pair : p.classes->pairsOf()) {
    const qelReal apart =
        qelLatentClasses::apartAt(pair.first, pair.second, x);
    qelReal unit = 0.0;
    for (const auto& m :
         qelLatentClasses::matchedOwn(pair.first, pair.second)) {
      for (unsigned long i : {m.first, m.second}) {
        if (i < x.size()) unit = std::max(unit, standardError(v, i));
      }
    }
    if (!(apart > reach * unit)) return true;
  }
  return false;
}

qelCurvatureNeed::Reason qelCurvatureNeed::need(const Point& p) {
  if (p.x == nullptr || p.lower == nullptr || p.upper == nullptr ||
      p.gradient == nullptr || p.bhhh == nullptr) {
    return Reason::FlatDirection;
  }
  const Inverse v = inverseOf(p);
  if (v.flat) return Reason::FlatDirection;
  if (!p.roundingColumns.empty()) return Reason::RoundingColumns;
  if (endBeyondTolerance(p, v)) return Reason::EndBeyondTolerance;
  if (boundWithinReach(p, v)) return Reason::BoundWithinReach;
  if (inequalityWithinReach(p, v)) return Reason::InequalityWithinReach;
  if (mergedClasses(p, v)) return Reason::MergedClasses;
  return Reason::None;
}

const char* qelCurvatureNeed::describe(Reason r) {
  switch (r) {
    case Reason::None:
      return "no verdict needs the log-likelihood's curvature";
    case Reason::EndBeyondTolerance:
      return "the gradient lies beyond the optimality tolerance";
    case Reason::FlatDirection:
      return "the BHHH matrix is nearly flat along a direction";
    case Reason::RoundingColumns:
      return "the scores of a variable lie within their terms' rounding";
    case Reason::BoundWithinReach:
      return "a bound lies within reach";
    case Reason::InequalityWithinReach:
      return "an inequality lies within reach";
    case Reason::MergedClasses:
      return "two latent classes lie within reach of each other";
  }
  return "";
}
