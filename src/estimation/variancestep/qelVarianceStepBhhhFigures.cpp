// The figures of the variance step under gevVarCovarFromBHHH: once the
// Hessian gave the verdicts, the BHHH matrix's inverse over the free
// variables that keep a figure (takeBhhhFigures), inverted as the Hessian
// is, or from the items' scores' factor (bhhhFromScores), which keeps the
// digits of a nearly flat direction that the summed matrix loses, each
// withheld combination held by one member (bhhhHeld) and the mass points
// of merged classes tied (tiedMassPoints); a direction that the scores do
// not see to first order, along which the values curve, is read as the
// Hessian reads it (liftUnseenCurvature). Called by the inversion
// (qelVarianceStepInversion.cpp).

#include <algorithm>
#include <cmath>
#include <vector>

#include "qelDisplay.h"
#include "qelMyMatrix.h"
#include "qelNullSpace.h"
#include "qelSymmetricEigen.h"
#include "qelTiedColumns.h"
#include "qelVarianceStep.h"
#include "qelVarianceStepMessages.h"

namespace {

// Whether a reading of the BHHH matrix's inversion found a direction along
// which the values determine a curvature of which the matrix holds less
// than the square root of the precision.
bool valuesCurveWhereMatrixIsFlat(const std::vector<qelFlatReading>& readings) {
  for (const qelFlatReading& r : readings) {
    if (r.verdict == qelCurvatureAlongDirection::Verdict::Determined &&
        r.curvature - r.error > 0.0 &&
        std::fabs(r.singularValue) <
            std::sqrt(qelEPSILON) * (r.curvature - r.error)) {
      return true;
    }
  }
  return false;
}

// The BHHH matrix `bhhh` read as the Hessian (`hessian`) along each of
// its directions on the constraints' null space over `free` (in the units
// in which its diagonal is 1) where it holds less than the square root of
// the precision of the Hessian's curvature there: the scores do not move
// along it to first order (the division of two classes' mass points
// alike), and the log-likelihood curves there at second order alone. What
// the matrix holds along it is the point's rounding squared (the classes'
// distance), no figure of the data; the Hessian reads that direction with
// its own curvature and couplings, and so do the BHHH figures, the others
// keeping the matrix's. Into `corrected`; false where no direction is such.
bool liftUnseenCurvature(const std::vector<unsigned long>& free,
                         const std::vector<trVector>& gradients,
                         const qelMyMatrix& bhhh, const qelMyMatrix& hessian,
                         qelMyMatrix* corrected) {
  const unsigned long m = free.size();
  if (m == 0 || hessian.nRows != bhhh.nRows || hessian.nCols != bhhh.nCols) {
    return false;
  }
  for (unsigned long i : free) {
    if (i >= bhhh.nRows) return false;
  }
  std::vector<qelReal> scale(m, 1.0);
  for (unsigned long a = 0; a < m; ++a) {
    const qelReal d = std::sqrt(std::fabs(bhhh.rowPtr[free[a]][free[a]]));
    if (d > 0.0 && std::isfinite(d)) scale[a] = d;
  }
  const qelMyMatrix z = qelFreeDirections(gradients, free, scale);
  const unsigned long k = z.nRows;
  if (k == 0 || z.nCols != m) return false;
  // Both matrices on the null space, in those units.
  const auto project = [&](const qelMyMatrix& h) {
    std::vector<qelReal> t(k * m, 0.0);
    for (unsigned long p = 0; p < k; ++p) {
      for (unsigned long b = 0; b < m; ++b) {
        qelReal v = 0.0;
        for (unsigned long a = 0; a < m; ++a) {
          v += z.rowPtr[p][a] * h.rowPtr[free[a]][free[b]] / scale[a];
        }
        t[p * m + b] = v / scale[b];
      }
    }
    std::vector<qelReal> out(k * k, 0.0);
    for (unsigned long p = 0; p < k; ++p) {
      for (unsigned long q = 0; q < k; ++q) {
        qelReal v = 0.0;
        for (unsigned long b = 0; b < m; ++b) v += t[p * m + b] * z.rowPtr[q][b];
        out[p * k + q] = v;
      }
    }
    return out;
  };
  const std::vector<qelReal> bz = project(bhhh);
  const std::vector<qelReal> hz = project(hessian);
  std::vector<qelReal> values;
  std::vector<qelReal> vectors;
  qelSymmetricEigen(bz, k, &values, &vectors);
  bool any = false;
  for (unsigned long e = 0; e < k; ++e) {
    qelReal curved = 0.0;
    for (unsigned long p = 0; p < k; ++p) {
      for (unsigned long q = 0; q < k; ++q) {
        curved += vectors[p * k + e] * hz[p * k + q] * vectors[q * k + e];
      }
    }
    if (!(curved > 0.0) || !std::isfinite(curved) ||
        !(std::fabs(values[e]) < std::sqrt(qelEPSILON) * curved)) {
      continue;
    }
    // Along u the matrix is replaced by the Hessian, its row included:
    // M = g g' / h - b u u', g = Hz u, which sets the matrix's curvature
    // along u to the Hessian's and couples u to the others as the Hessian
    // does, the matrix's other directions left as they are; carried to
    // the variables' units through Z and the scale.
    std::vector<qelReal> g(k, 0.0);
    for (unsigned long p = 0; p < k; ++p) {
      for (unsigned long q = 0; q < k; ++q) {
        g[p] += hz[p * k + q] * vectors[q * k + e];
      }
    }
    std::vector<qelReal> u(m, 0.0);
    std::vector<qelReal> row(m, 0.0);
    for (unsigned long a = 0; a < m; ++a) {
      for (unsigned long p = 0; p < k; ++p) {
        u[a] += z.rowPtr[p][a] * vectors[p * k + e];
        row[a] += z.rowPtr[p][a] * g[p];
      }
      u[a] *= scale[a];
      row[a] *= scale[a];
    }
    if (!any) *corrected = bhhh;
    any = true;
    for (unsigned long a = 0; a < m; ++a) {
      for (unsigned long b = 0; b < m; ++b) {
        corrected->rowPtr[free[a]][free[b]] +=
            row[a] * row[b] / curved - values[e] * u[a] * u[b];
      }
    }
    DEBUG_MESSAGE("The BHHH matrix holds "
                  << values[e]
                  << " along a direction of the constraints' null space "
                     "along which the Hessian curves by "
                  << curved
                  << ": the scores do not move along it, and the Hessian's "
                     "curvature stands there");
  }
  return any;
}

}  // namespace

// The figureless variables that the model of the BHHH figures fixes. A
// combination withheld as a whole (an invariance, or a direction that its
// values leave flat) is held by one member, its pivot: its other members
// move in that model, as in the Hessian's, so that the others' figures are
// those of the model with one member of each fixed, not of a model without
// the whole combination. A combination that the data determine beyond
// what a matrix holds (`holdBeyondPrecision` false) is held by none: the
// scores' factor, which keeps its digits, gives the others the figures of
// the whole model, as the Hessian's inverse does. A figureless variable of
// no such combination, or of merged classes (which the tied columns make
// one), is fixed itself.
std::vector<unsigned long> qelVarianceStep::bhhhHeld(
    const std::vector<unsigned long>& figureless, const qelActiveSet& active,
    bool holdBeyondPrecision) const {
  const auto isFigureless = [&figureless](unsigned long i) {
    return std::binary_search(figureless.begin(), figureless.end(), i);
  };
  const std::vector<unsigned long> merged =
      unionOf({&active.merged, &active.mergedOut});
  const auto isMerged = [&merged](unsigned long i) {
    return std::binary_search(merged.begin(), merged.end(), i);
  };
  std::vector<unsigned long> moving;
  const qelScoreIdentification::Finding& found = inversion.invariances;
  for (const std::vector<unsigned long>& members : found.membersOf) {
    for (unsigned long i : members) {
      if (std::find(found.pivots.begin(), found.pivots.end(), i) ==
              found.pivots.end() &&
          isFigureless(i) && !isMerged(i)) {
        moving.push_back(i);
      }
    }
  }
  // A direction's components in the units in which each variable's
  // curvature is 1, as the inversion equilibrates it: a variable far from
  // 0 beside a constant carries a component of 1e-9 in its own units.
  const qelMyMatrix* m = active.hessian;
  const auto scaleOf = [m](unsigned long i) {
    if (m == nullptr || i >= m->nRows) return 1.0;
    const qelReal s = std::sqrt(std::fabs(m->rowPtr[i][i]));
    return (s > 0.0 && std::isfinite(s)) ? s : 1.0;
  };
  using Verdict = qelFlatReading::Verdict;
  for (const qelFlatReading& r : inversion.readings) {
    if (r.verdict != Verdict::Flat && r.verdict != Verdict::BeyondPrecision) {
      continue;
    }
    qelReal longest = 0.0;
    for (unsigned long i = 0; i < r.direction.size(); ++i) {
      longest = std::max(longest, std::fabs(r.direction[i]) * scaleOf(i));
    }
    std::vector<unsigned long> members;
    unsigned long pivot = qelBadId;
    qelReal largest = 0.0;
    for (unsigned long i = 0; i < r.direction.size(); ++i) {
      const qelReal c = std::fabs(r.direction[i]) * scaleOf(i);
      if (!(c >= memberComponent * longest) || !isFigureless(i) ||
          isMerged(i)) {
        continue;
      }
      members.push_back(i);
      if (c > largest) {
        largest = c;
        pivot = i;
      }
    }
    if (members.size() < 2) continue;
    const bool whole =
        r.verdict == Verdict::BeyondPrecision && !holdBeyondPrecision;
    for (unsigned long i : members) {
      if (i != pivot || whole) moving.push_back(i);
    }
  }
  std::sort(moving.begin(), moving.end());
  std::vector<unsigned long> held;
  for (unsigned long i : figureless) {
    if (!std::binary_search(moving.begin(), moving.end(), i)) {
      held.push_back(i);
    }
  }
  return held;
}

// The BHHH matrix's figures from the items' scores' factor, over the free
// variables that keep a figure, each withheld combination held by one
// member and the pivots of the invariances fixed, each group of `tied` as
// one.
bool qelVarianceStep::bhhhFromScores(
    const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& figureless, const qelActiveSet& active,
    const std::vector<std::vector<unsigned long> >& tied, qelMyMatrix* inverse,
    qelError*& err) {
  const std::vector<unsigned long>& pivots = inversion.invariances.pivots;
  std::vector<unsigned long> over;
  std::vector<unsigned long> at;
  qelMyMatrix small;
  std::vector<qelVariables> beyondSums;
  // The whole model first; where the scores cannot give its inverse, that
  // of the model with each combination held.
  bool given = false;
  for (bool holdBeyondPrecision : {false, true}) {
    const std::vector<unsigned long> held =
        bhhhHeld(figureless, active, holdBeyondPrecision);
    std::vector<unsigned long> previous;
    previous.swap(over);
    at.clear();
    for (unsigned long a = 0; a < free.size(); ++a) {
      const unsigned long i = free[a];
      if (std::binary_search(held.begin(), held.end(), i) ||
          std::find(pivots.begin(), pivots.end(), i) != pivots.end()) {
        continue;
      }
      over.push_back(i);
      at.push_back(a);
    }
    if (holdBeyondPrecision && over == previous) break;
    given = scoreIdentification.productsInverse(active.point, over,
                                                active.gradients, &small, err,
                                                tied, &beyondSums);
    if (given || err != NULL) break;
  }
  if (!given) return false;
  // Those directions over the variables: each member of a tied group
  // moves with the last, which stands for the group.
  const unsigned long n = nVariables();
  for (const qelVariables& d : beyondSums) {
    trVector spread(n, 0.0);
    for (unsigned long a = 0; a < over.size() && a < d.size(); ++a) {
      if (over[a] < n) spread[over[a]] = d[a];
    }
    for (const std::vector<unsigned long>& g : tied) {
      for (unsigned long i : g) {
        if (i < n && g.back() < n) spread[i] = spread[g.back()];
      }
    }
    bhhhBeyondSums.push_back(spread);
  }
  // The members that moved keep their rows, as in the Hessian's inverse:
  // the robust figures take them, and their own figures are withheld.
  *inverse = qelMyMatrix(free.size(), free.size(), 0.0);
  for (unsigned long a = 0; a < over.size(); ++a) {
    for (unsigned long b = 0; b < over.size(); ++b) {
      inverse->rowPtr[at[a]][at[b]] = small.rowPtr[a][b];
    }
  }
  DEBUG_MESSAGE("The BHHH matrix's figures from the items' scores' factor, "
                "over " << over.size() << " of the " << free.size()
                << " free variables, " << tied.size()
                << " groups of merged classes' mass points tied");
  return true;
}

// The mass points of each distribution's merged classes that move as one
// in the model with those classes as one, among the free variables that
// keep a figure.
std::vector<std::vector<unsigned long> > qelVarianceStep::tiedMassPoints(
    const std::vector<unsigned long>& figureless) const {
  const std::vector<unsigned long>& pivots = inversion.invariances.pivots;
  std::vector<std::vector<unsigned long> > groups;
  for (const std::vector<unsigned long>& g : mergedClasses.tied) {
    std::vector<unsigned long> members;
    for (unsigned long i : g) {
      if (std::binary_search(figureless.begin(), figureless.end(), i) ||
          std::find(pivots.begin(), pivots.end(), i) != pivots.end()) {
        continue;
      }
      members.push_back(i);
    }
    if (members.size() >= 2) groups.push_back(members);
  }
  return groups;
}

bool qelVarianceStep::takeBhhhFigures(const std::vector<unsigned long>& free,
                                      const qelActiveSet& active,
                                      qelMyMatrix* inverse, qelError*& err) {
  bhhhBeyondSums.clear();
  const std::vector<unsigned long> figureless = unionOf(
      {&inversion.undetermined, &tiedWithoutVariance, &untiedWithoutVariance,
       &flatWithoutVariance, &unpinnedWithoutVariance});
  // The mass points of merged classes move as one: their scores are
  // proportional at the point, and the BHHH matrix, singular along their
  // division, gives the others the figures of the model with the classes
  // as one, its own inverse there (T'BT, T summing the tied columns).
  const qelTiedColumns tied(tiedMassPoints(figureless), free);
  qelMyMatrix tiedMatrix;
  qelActiveSet figures = active;
  figures.hessian = bhhhFigures.get();
  figures.asymmetry = nullptr;
  figures.hessianTermSizes = nullptr;
  if (!tied.empty()) {
    tiedMatrix = tied.tie(*bhhhFigures);
    figures.hessian = &tiedMatrix;
    figures.gradients = tied.tie(active.gradients);
  }
  const std::vector<unsigned long>& over = tied.empty() ? free : tied.over();
  // Items no more than the free directions leave the BHHH matrix without
  // an inverse over them: no classical figure comes from it.
  qelVarianceStepMessages::RobustRank rank;
  const bool rankShort = bhhhRankShort(*figures.hessian, over, &rank, err);
  if (err != NULL) return false;
  if (rankShort) {
    for (unsigned long i : free) {
      if (!std::binary_search(figureless.begin(), figureless.end(), i)) {
        bhhhWithoutVariance.push_back(i);
      }
    }
    const qelString said =
        qelVarianceStepMessages::reportBhhhRankShort(bhhhWithoutVariance, rank);
    if (!said.empty()) withheldWords.push_back(said);
    return true;
  }
  std::vector<unsigned long> without;
  if (tied.empty()) {
    if (!untiedBhhhFigures(free, figureless, figures, active.hessian, inverse,
                           &without, err)) {
      return false;
    }
  } else {
    // The tied model from the scores' factor, which keeps its digits, or
    // from the tied matrix, the directions within its rounding left out.
    qelMyMatrix small;
    if (!bhhhFromScores(over, figureless, figures, tied.groups(), &small,
                        err)) {
      if (err != NULL) return false;
      if (!hessianInversion.figuresOf(tiedMatrix, over,
                                      inversion.invariances.pivots, figures,
                                      &small, &without, err)) {
        return false;
      }
    }
    *inverse = tied.spread(small);
  }
  // A variable that the Hessian gave a figure and the BHHH matrix none:
  // the observations' scores do not move along a direction that carries
  // it, along which the log-likelihood curves all the same.
  for (unsigned long i : without) {
    if (!std::binary_search(figureless.begin(), figureless.end(), i)) {
      bhhhWithoutVariance.push_back(i);
    }
  }
  const qelString said =
      qelVarianceStepMessages::reportBhhhWithoutVariance(bhhhWithoutVariance);
  if (!said.empty()) withheldWords.push_back(said);
  return true;
}

bool qelVarianceStep::untiedBhhhFigures(
    const std::vector<unsigned long>& free,
    const std::vector<unsigned long>& figureless, const qelActiveSet& figures,
    const qelMyMatrix* hessian, qelMyMatrix* inverse,
    std::vector<unsigned long>* without, qelError*& err) {
  // The BHHH matrix inverted as the Hessian is, its nearly flat directions
  // read along themselves; where that inversion gives no inverse, its
  // plain inverse, the directions within its rounding left out.
  const qelInverse read = hessianInversion.invertOver(free, figures, true, err);
  if (read.outcome == qelInverse::Outcome::Failed) {
    if (!read.failure.empty()) withheldWords.push_back(read.failure);
    return false;
  }
  // A nearly flat direction of the summed matrix, read by the values,
  // would take the log-likelihood's own curvature there: the BHHH
  // matrix's is the scores' factor's, which keeps its digits. But along a
  // direction that the scores do not see to first order while the values
  // curve there, what the factor keeps is the point's rounding: the
  // direction is read as the Hessian reads it, by the values.
  qelMyMatrix corrected;
  if (hessian != nullptr && valuesCurveWhereMatrixIsFlat(read.readings) &&
      liftUnseenCurvature(free, figures.gradients, *figures.hessian, *hessian,
                          &corrected)) {
    qelActiveSet lifted = figures;
    lifted.hessian = &corrected;
    const qelInverse again = hessianInversion.invertOver(free, lifted, true, err);
    if (err != NULL) return false;
    if (again.outcome == qelInverse::Outcome::Done &&
        again.matrix.isFinite() && again.matrix.nRows == free.size()) {
      *inverse = again.matrix;
      *without = unionOf({&again.undetermined, &again.imprecise, &again.risen});
      return true;
    }
  }
  if ((read.outcome != qelInverse::Outcome::Done || !read.readings.empty()) &&
      bhhhFromScores(free, figureless, figures, {}, inverse, err)) {
    return true;
  }
  if (err != NULL) return false;
  if (read.outcome == qelInverse::Outcome::Done && read.matrix.isFinite() &&
      read.matrix.nRows == free.size()) {
    *inverse = read.matrix;
    *without = unionOf({&read.undetermined, &read.imprecise, &read.risen});
    return true;
  }
  return hessianInversion.figuresOf(*bhhhFigures, free,
                                    inversion.invariances.pivots, figures,
                                    inverse, without, err);
}
