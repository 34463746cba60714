// Whether a verdict of the variance step needs the log-likelihood's own
// curvature under gevVarCovarFromBHHH (qelCurvatureNeed.h): one
// predicate, each clause a function of its own. Called by the variance
// step's curvature gate.

#include "qelCurvatureNeed.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qelEquilibratedCholesky.h"
#include "qelOptimalityTolerances.h"
#include "qelRobustMatrix.h"

// Runs a point through a fixed sequence of tests and reports the first one that holds. need()
// turns away a point with missing data, and firstClause() then builds one inverse of the BHHH
// matrix over the variables whose bounds differ. The later clauses read their standard errors and
// variances from that same inverse, so a flat one has to end the sequence before they run. The
// rounding columns come last, computed only where no clause has held.
qelCurvatureNeed::Inverse qelCurvatureNeed::inverseOf(const Point& p) {
  Inverse v;
  const qelMyMatrix& b = *p.bhhh;
  const unsigned long n = p.x->size();
  for (unsigned long i = 0; i < n; ++i) {
    if ((*p.upper)[i] > (*p.lower)[i]) v.free.push_back(i);
  }
  const unsigned long m = v.free.size();
  if (b.nRows < n || b.nCols < n) {
    v.flat = true;
    return v;
  }
  // A variable whose items' scores are all 0 has no BHHH curvature.
  for (unsigned long i : v.free) {
    // Written as a negation so that a diagonal entry that is not a number also counts as flat.
    const qelReal bii = b.rowPtr[i][i];
    if (!(bii > 0.0) || !std::isfinite(bii)) {
      v.flat = true;
      return v;
    }
  }
  qelEquilibratedCholesky equilibrated(b, v.free, p.equalities);
  const unsigned long k = equilibrated.directions();
  // Row a of this matrix belongs to variable free[a], not to variable a; the clauses below
  // translate through `free`.
  v.matrix = qelMyMatrix(m, m, 0.0);
  // Where the equalities leave no direction to move in, the zero matrix stands: every free
  // variable then has standard error 0, and the matrix is not called flat.
  if (k == 0) return v;
  // Items no more than the free directions leave the BHHH matrix a
  // direction without curvature. The one factor, of the equilibrated
  // matrix less flatLevel, tells a nearly flat direction and gives the
  // inverse that the other clauses read.
  if (qelRobustMatrix::isRankShort(p.items, k) ||
      !equilibrated.factor(flatLevel)) {
    v.flat = true;
    return v;
  }
  v.matrix = equilibrated.inverse();
  return v;
}

// The binary search relies on `free` being increasing, as inverseOf() fills it. A fixed variable
// gets infinity and not 0, so that mergedClasses() cannot find two classes apart on the strength
// of it.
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
    // This still catches a variable whose standard error is 0. The tolerance scales with the bound
    // nearer to zero, but never below 1: bounds 0 and 1000 give qelSQRT_EPSILON itself, bounds 100
    // and 1000 give 100 times that.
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
    // The variance of a'x, a'Va over the free variables; fixed ones add nothing.
    qelReal variance = 0.0;
    for (unsigned long r = 0; r < v.free.size(); ++r) {
      const unsigned long i = v.free[r];
      if (i >= a.size() || a[i] == 0.0) continue;
      for (unsigned long q = 0; q < v.free.size(); ++q) {
        const unsigned long j = v.free[q];
        if (j < a.size()) variance += a[i] * v.matrix.rowPtr[r][q] * a[j];
      }
    }
    // A row reads a'x <= c.second. With a = (1, 1), x = (2, 3) and a right side of 6 the slack is
    // 1; variances of 0.01 without covariance give a'x a standard error of sqrt(0.02), about 0.14,
    // to set against it. A violated row has negative slack and so counts as within reach.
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
    // The least precise of the matched variables sets the unit in which the distance between the
    // two classes is measured.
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

qelCurvatureNeed::Reason qelCurvatureNeed::firstClause(const Point& p) {
  const Inverse v = inverseOf(p);
  if (v.flat) return Reason::FlatDirection;
  if (endBeyondTolerance(p, v)) return Reason::EndBeyondTolerance;
  if (boundWithinReach(p, v)) return Reason::BoundWithinReach;
  if (inequalityWithinReach(p, v)) return Reason::InequalityWithinReach;
  if (mergedClasses(p, v)) return Reason::MergedClasses;
  return Reason::None;
}

qelCurvatureNeed::Decision qelCurvatureNeed::need(const Point& p,
                                                  qelError*& err) {
  Decision d;
  if (p.x == nullptr || p.lower == nullptr || p.upper == nullptr ||
      p.gradient == nullptr || p.bhhh == nullptr) {
    // Without its data a point cannot be cleared, so it gets a reason and not None.
    d.reason = Reason::FlatDirection;
    return d;
  }
  d.reason = firstClause(p);
  if (d.reason != Reason::None || !p.roundingColumns) return d;
  if (!p.roundingColumns(&d.roundingColumns, err)) {
    // A partial list is dropped and the reason stays None, as for a point that needs nothing.
    d.roundingColumns.clear();
    return d;
  }
  if (!d.roundingColumns.empty()) d.reason = Reason::RoundingColumns;
  return d;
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
