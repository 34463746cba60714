// The latent classes' rules of the variance-covariance step on small
// mixtures whose minimised function is written out, so that every change
// of it as a probability moves, and every curvature apart, is worked out
// by hand: which classes a point merges, which empty class it holds, and
// what the merged groups withhold.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "qelActiveSetAtSolution.h"
#include "qelErrMiscError.h"
#include "qelLatentClassRules.h"

namespace {

using Function = std::function<qelReal(const trVector&)>;

// The classes of one distribution: class k has its probability at
// variable k and its mass point at variable `classes` + k.
qelLatentClasses oneDistribution(unsigned long classes) {
  std::vector<qelLatentClasses::Class> all(classes);
  for (unsigned long k = 0; k < classes; ++k) {
    all[k].probability = k;
    all[k].massPoint = classes + k;
  }
  qelLatentClasses c;
  c.addDistribution(all);
  return c;
}

// The minimised function as the objective f plus the constraints' terms
// t, as the step evaluates it.
qelLatentClassRules::Lagrangian lagrangianOf(Function f, Function t) {
  qelLatentClassRules::Lagrangian l;
  l.value = [f, t](trVector& x, qelReal* v, qelError*&) {
    *v = f(x) + t(x);
    return true;
  };
  l.constraintTerms = [t](trVector& x, qelReal* v, qelError*&) {
    *v += t(x);
    return true;
  };
  return l;
}

const Function none = [](const trVector&) { return 0.0; };

// The model at a point of probabilities in [0, 1] and mass points in
// [-10, 10], the objective's value there and the Hessian h.
qelActiveSet pointOf(const trVector& x, unsigned long classes,
                     const Function& f, const qelMyMatrix& h) {
  qelActiveSet a;
  a.point = x;
  a.lower.assign(x.size(), -10.0);
  a.upper.assign(x.size(), 10.0);
  for (unsigned long k = 0; k < classes; ++k) {
    a.lower[k] = 0.0;
    a.upper[k] = 1.0;
  }
  a.value = f(x);
  a.hessian = &h;
  return a;
}

qelMyMatrix identity(unsigned long n) {
  qelMyMatrix h(n, n, 0.0);
  for (unsigned long i = 0; i < n; ++i) h.rowPtr[i][i] = 1.0;
  return h;
}

const qelReal precision = 1e-3;

// Two classes of probabilities 1/2 each. Moving the whole probability of
// one to the other puts the point at (0, 1) or (1, 0). The band is half
// the square of qelActiveGapTolerance (0.1): 0.005; two mass points are
// one within 0.1 of their unit 1.
TEST(LatentClassRules, TwoClassesMergeWhereNoDivisionOfTheirProbabilityMatters) {
  const struct {
    const char* name;
    qelReal cost;     // the objective cost (x0 - x1)^2
    qelReal slope;    // the constraints' term slope x1
    qelReal second;   // the second mass point (the first is 1)
    qelReal coupling; // h(2, 3)
    std::vector<unsigned long> held;
    bool merged;
    qelReal change;   // |largest change| as one probability moves whole
  } cases[] = {
      {"equal mass points, flat division", 0.0, 0.0, 1.0, 0.0, {}, true, 0.0},
      // f(0, 1) - f(1/2, 1/2) = 1e-3 either way.
      {"a division within the band", 1e-3, 0.0, 1.0, 0.0, {}, true, 1e-3},
      // The constraints' term counts at the point too: 0 -> 1 changes by
      // 1e-3 + 0.002 * (1 - 1/2); 1 -> 0 by 1e-3 - 0.002 * 1/2.
      {"a constraint's term", 1e-3, 2e-3, 1.0, 0.0, {}, true, 2e-3},
      {"a division beyond the band", 1e-2, 0.0, 1.0, 0.0, {}, false, 0.0},
      {"mass points 0.05 apart", 0.0, 0.0, 1.05, 0.0, {}, true, 0.0},
      {"mass points 0.2 apart", 0.0, 0.0, 1.2, 0.0, {}, false, 0.0},
      // Along (1/2, -1/2) over the mass points, (1/4 + 1/4 - 2 * 3/4) /
      // (1/2) = -2: the classes rise apart, a saddle, not one class.
      {"curving upward apart", 0.0, 0.0, 1.0, 3.0, {}, false, 0.0},
      // (1/2 + 3/2) / (1/2) = 4: curving downward apart.
      {"curving downward apart", 0.0, 0.0, 1.0, -3.0, {}, true, 0.0},
      {"a probability held", 0.0, 0.0, 1.0, 0.0, {1}, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qelReal cost = c.cost;
    const qelReal slope = c.slope;
    const Function f = [cost](const trVector& x) {
      return cost * (x[0] - x[1]) * (x[0] - x[1]);
    };
    const Function t = [slope](const trVector& x) { return slope * x[1]; };
    qelMyMatrix h = identity(4);
    h.rowPtr[2][3] = h.rowPtr[3][2] = c.coupling;
    qelActiveSet active = pointOf({0.5, 0.5, 1.0, c.second}, 2, f, h);
    active.held = c.held;
    const qelLatentClassRules rules(oneDistribution(2), lagrangianOf(f, t),
                                    precision);
    qelLatentClassRules::Merged merged;
    qelError* err = NULL;
    ASSERT_TRUE(rules.findMergedClasses(qelVariables(4, 1.0), &active,
                                        &merged, err));
    ASSERT_EQ(NULL, err);
    if (!c.merged) {
      EXPECT_TRUE(active.merged.empty());
      EXPECT_TRUE(active.mergedOut.empty());
      EXPECT_TRUE(merged.probabilities.empty());
      continue;
    }
    EXPECT_EQ(std::vector<unsigned long>({0, 1, 2, 3}), active.merged);
    EXPECT_EQ(std::vector<unsigned long>({1}), active.mergedOut);
    ASSERT_EQ(1u, merged.probabilities.size());
    EXPECT_EQ(std::vector<unsigned long>({0, 1}), merged.probabilities[0]);
    EXPECT_EQ(std::vector<unsigned long>({2, 3}), merged.massPoints[0]);
    EXPECT_NEAR(c.change, merged.change, 1e-15);
    EXPECT_NEAR(std::fabs(c.second - 1.0), merged.apart, 1e-15);
  }
}

// Two classes merged with both mass points held at their bound -10: the
// classes are one, and the division of their probability is what the
// data do not determine; the mass points are the bound's, with their
// standard errors of 0, and no part of the group, under the function's
// own curvature as under the BHHH matrix's reading of the values.
TEST(LatentClassRules, MassPointsHeldAtABoundAreNoPartOfTheMergedClasses) {
  for (const bool ownCurvature : {true, false}) {
    SCOPED_TRACE(ownCurvature);
    const qelMyMatrix h = identity(4);
    qelActiveSet active = pointOf({0.5, 0.5, -10.0, -10.0}, 2, none, h);
    active.held = {2, 3};
    const qelLatentClassRules rules(oneDistribution(2),
                                    lagrangianOf(none, none), precision,
                                    ownCurvature);
    qelLatentClassRules::Merged merged;
    qelError* err = NULL;
    ASSERT_TRUE(
        rules.findMergedClasses(qelVariables(4, 1.0), &active, &merged, err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(std::vector<unsigned long>({0, 1}), active.merged);
    ASSERT_EQ(1u, merged.probabilities.size());
    EXPECT_EQ(std::vector<unsigned long>({0, 1}), merged.probabilities[0]);
    EXPECT_TRUE(merged.massPoints[0].empty());
  }
}

// Where the Hessian handed in is the BHHH matrix (here the identity, which
// never curves upward), the curvature apart is read from the function's
// values one unit each way: the minimised function c (x2 - x3)^2 over mass
// points 1 and 1 of probabilities 1/2 each has, along the division
// (1/2, -1/2), the curvature 2 c (1/2 + 1/2)^2 = 2c, over the division's
// squared length 1/2 in units of 1: 4c, which two values give exactly.
// At c = -1/2 the log-likelihood curves upward apart (-2): a saddle, not
// one class; at c = 1/2 the classes are one.
// With the function's own Hessian (ownCurvature) the identity decides: one
// class whatever c.
TEST(LatentClassRules, UnderTheBhhhMatrixTheValuesTellClassesCurvingApart) {
  const struct {
    qelReal c;
    bool ownCurvature;
    bool merged;
  } cases[] = {{-0.5, false, false}, {0.5, false, true}, {-0.5, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.c);
    SCOPED_TRACE(k.ownCurvature);
    const qelReal c = k.c;
    const Function f = [c](const trVector& x) {
      return c * (x[2] - x[3]) * (x[2] - x[3]);
    };
    const qelMyMatrix h = identity(4);
    qelActiveSet active = pointOf({0.5, 0.5, 1.0, 1.0}, 2, f, h);
    const qelLatentClassRules rules(oneDistribution(2), lagrangianOf(f, none),
                                    precision, k.ownCurvature);
    qelLatentClassRules::Merged merged;
    qelError* err = NULL;
    ASSERT_TRUE(
        rules.findMergedClasses(qelVariables(4, 1.0), &active, &merged, err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(k.merged, !merged.probabilities.empty());
  }
}

// Three classes whose pairs each merge are one group, whatever pair found
// it first, with all but the first probability taken out.
TEST(LatentClassRules, ClassesMergedPairwiseMakeOneGroup) {
  const qelMyMatrix h = identity(6);
  qelActiveSet active =
      pointOf({1.0 / 3, 1.0 / 3, 1.0 / 3, 2.0, 2.0, 2.0}, 3, none, h);
  const qelLatentClassRules rules(oneDistribution(3),
                                  lagrangianOf(none, none), precision);
  qelLatentClassRules::Merged merged;
  qelError* err = NULL;
  ASSERT_TRUE(
      rules.findMergedClasses(qelVariables(6, 1.0), &active, &merged, err));
  EXPECT_EQ(std::vector<unsigned long>({0, 1, 2, 3, 4, 5}), active.merged);
  EXPECT_EQ(std::vector<unsigned long>({1, 2}), active.mergedOut);
  ASSERT_EQ(1u, merged.probabilities.size());
  EXPECT_EQ(std::vector<unsigned long>({0, 1, 2}), merged.probabilities[0]);
  EXPECT_EQ(std::vector<unsigned long>({3, 4, 5}), merged.massPoints[0]);
  EXPECT_EQ((std::vector<std::vector<unsigned long> >{{3, 4, 5}}),
            merged.tied);
}

// Two coefficients over the same two classes (probabilities 0 and 1, mass
// points 2 and 3 of one, 4 and 5 of the other), and a third coefficient
// whose second class's mass point is fixed at the value of its first
// (variable 6): the merged classes' mass points move as one coefficient by
// coefficient, and a fixed one ties nothing.
TEST(LatentClassRules, MergedMassPointsAreTiedDistributionByDistribution) {
  std::vector<qelLatentClasses::Class> time(2), cost(2), fee(2);
  for (unsigned long k = 0; k < 2; ++k) {
    time[k].probability = cost[k].probability = fee[k].probability = k;
    time[k].massPoint = 2 + k;
    cost[k].massPoint = 4 + k;
  }
  fee[0].massPoint = 6;
  fee[1].fixedMassPoint = 0.5;
  qelLatentClasses classes;
  classes.addDistribution(time);
  classes.addDistribution(cost);
  classes.addDistribution(fee);
  EXPECT_EQ((std::vector<std::vector<unsigned long> >{{2, 3}, {4, 5}, {6}}),
            classes.ownByDistribution({0, 1}));
  EXPECT_EQ((std::vector<std::vector<unsigned long> >{{3}, {5}}),
            classes.ownByDistribution({1}));
  const qelMyMatrix h = identity(7);
  qelActiveSet active = pointOf({0.5, 0.5, 1.0, 1.0, -2.0, -2.0, 0.5}, 2,
                                none, h);
  const qelLatentClassRules rules(classes, lagrangianOf(none, none),
                                  precision);
  qelLatentClassRules::Merged merged;
  qelError* err = NULL;
  ASSERT_TRUE(
      rules.findMergedClasses(qelVariables(7, 1.0), &active, &merged, err));
  ASSERT_EQ(1u, merged.probabilities.size());
  EXPECT_EQ(std::vector<unsigned long>({2, 3, 4, 5, 6}), merged.massPoints[0]);
  EXPECT_EQ((std::vector<std::vector<unsigned long> >{{2, 3}, {4, 5}}),
            merged.tied);
}

// An error of the minimised function's evaluation ends the search with
// it; a numerical failure only leaves the pair unmerged.
TEST(LatentClassRules, AnEvaluationErrorEndsTheSearchAFailureSkipsThePair) {
  const qelMyMatrix h = identity(4);
  for (const bool withError : {true, false}) {
    SCOPED_TRACE(withError ? "error" : "numerical failure");
    qelLatentClassRules::Lagrangian l = lagrangianOf(none, none);
    l.value = [withError](trVector&, qelReal*, qelError*& e) {
      if (withError) e = new qelErrMiscError("no value");
      return false;
    };
    qelActiveSet active = pointOf({0.5, 0.5, 1.0, 1.0}, 2, none, h);
    const qelLatentClassRules rules(oneDistribution(2), l, precision);
    qelLatentClassRules::Merged merged;
    qelError* err = NULL;
    EXPECT_EQ(!withError, rules.findMergedClasses(qelVariables(4, 1.0),
                                                  &active, &merged, err));
    EXPECT_EQ(withError, err != NULL);
    EXPECT_TRUE(active.merged.empty());
    delete err;
  }
}

// A probability within a thousandth of its standard error of 0 is marked
// to be held there, unless its mass point curves upward alone.
TEST(LatentClassRules, AnEmptyClassIsHeldUnlessItsMassPointCurvesUpward) {
  const struct {
    const char* name;
    qelReal gap;        // of the first probability above its lower bound
    qelReal lower;      // that bound
    qelReal curvature;  // h(2, 2), of its mass point
    std::vector<unsigned long> flat;
    bool marked;
  } cases[] = {
      {"a hair above 0", 1e-9, 0.0, 1.0, {}, true},
      {"on 0", 0.0, 0.0, 1.0, {}, true},
      {"at the precision", 1e-3, 0.0, 1.0, {}, true},
      {"beyond the precision", 2e-3, 0.0, 1.0, {}, false},
      {"a lower bound that is not 0", 1e-9, -1.0, 1.0, {}, false},
      {"its mass point curving upward", 1e-9, 0.0, -1.0, {}, false},
      // Without curvature within its rounding, the sign says nothing.
      {"that curvature rounding", 1e-9, 0.0, -1.0, {2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelMyMatrix h = identity(4);
    h.rowPtr[2][2] = c.curvature;
    const trVector x = {c.lower + c.gap, 1.0 - c.gap, 1.0, 2.0};
    const trVector lower = {c.lower, 0.0, -10.0, -10.0};
    const qelVariables units(4, 1.0);
    qelActiveSetAtSolution selection(trVector(4, 0.0), units);
    for (unsigned long i = 0; i < 4; ++i) {
      selection.addBounds(i, x[i], lower[i], i < 2 ? 1.0 : 10.0);
    }
    const qelLatentClassRules rules(oneDistribution(2),
                                    lagrangianOf(none, none), precision);
    // As the active set finder holds them.
    const std::vector<unsigned long> empty =
        rules.emptyClasses(x, lower, units, c.flat, h, selection.getHeld());
    EXPECT_EQ(c.marked, empty == std::vector<unsigned long>({0}));
    for (unsigned long i : empty) selection.holdUnlessPulledIn(i);
    selection.decide();
    const std::vector<unsigned long> held = selection.getHeld();
    EXPECT_EQ(c.marked, !held.empty() && held.front() == 0);
  }
}

// The merged classes' rows and columns are zeros where the matrices were
// formed; nothing changes where none is merged.
TEST(LatentClassRules, MergedClassesWithholdTheirFigures) {
  const std::vector<unsigned long> merged = {0, 1, 2, 3, 4, 5};
  const unsigned long n = 7;
  const qelLatentClassRules rules(oneDistribution(3),
                                  lagrangianOf(none, none), precision);
  for (const bool filled : {true, false}) {
    SCOPED_TRACE(filled ? "filled" : "not filled");
    qelMyMatrix varCovar(n, n, 1.0);
    qelMyMatrix robust(n, n, 2.0);
    rules.withholdMergedClasses(merged, filled, &varCovar, &robust);
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = 0; j < n; ++j) {
        const bool kept = !filled || (i == 6 && j == 6);
        EXPECT_EQ(kept ? 1.0 : 0.0, varCovar.rowPtr[i][j]) << i << "," << j;
        EXPECT_EQ(kept ? 2.0 : 0.0, robust.rowPtr[i][j]) << i << "," << j;
      }
    }
  }
  qelMyMatrix varCovar(n, n, 1.0);
  rules.withholdMergedClasses({}, true, &varCovar, NULL);
  EXPECT_EQ(1.0, varCovar.rowPtr[0][0]);
}

}  // namespace

// Whether a class and its mass point curve upward together, in the units
// in which each has a curvature of 1: the block of the division of its
// probability with the largest other class (h00 - 2 h01 + h11) beside its
// mass point. A mixture is concave along its probabilities: a division
// whose curvature has the other sign (the rounding of a Hessian by
// differences at merged classes, where it is 0) gives the block no unit,
// and nothing is read from it, whatever its coupling.
TEST(LatentClassRules, AClassCurvesUpwardWithItsMassPointOnlyOfAMixturesSign) {
  const struct {
    const char* name;
    qelReal division;  // h00 - 2 h01 + h11, with h00 = h11 = 500
    qelReal coupling;  // h(0, 2) - h(1, 2)
    bool upward;
  } cases[] = {
      // [[1, 2], [2, 1]] in those units: an eigenvalue of -1.
      {"coupled beyond its curvatures", 4.0, 4.0, true},
      {"coupled within them", 4.0, 1.0, false},
      {"a division of the other sign, rounding", -7.6e-6, 1e-6, false},
      {"a division of the other sign, coupled", -1.0, 4.0, false},
      {"no curvature of the division", 0.0, 1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qelMyMatrix h = identity(4);
    h.rowPtr[0][0] = h.rowPtr[1][1] = 500.0;
    h.rowPtr[0][1] = h.rowPtr[1][0] = 500.0 - 0.5 * c.division;
    h.rowPtr[0][2] = h.rowPtr[2][0] = c.coupling;
    const trVector x = {0.5, 0.5, 1.0, 1.0};
    const qelLatentClassRules rules(oneDistribution(2),
                                    lagrangianOf(none, none), precision);
    EXPECT_EQ(c.upward, rules.curvesUpwardWithItsMassPoints(0, x, h));
  }
}

// Two classes whose probabilities of every item are equal (a pass of one
// class that gives the same terms for both), the Hessian curving upward
// along the division of their mass points: a saddle, which the curvature
// tells without a pass over the items; curving downward apart, the
// classes' passes tell that they are one.
TEST(LatentClassRules, ClassesCurvingUpwardApartTakeNoPassOverTheItems) {
  for (const qelReal coupling : {3.0, -3.0}) {
    SCOPED_TRACE(coupling);
    qelLatentClasses classes = oneDistribution(2);
    int passes = 0;
    classes.setItemTerms([&passes](const trVector&, unsigned long,
                                   unsigned long, unsigned long,
                                   std::vector<qelReal>* terms,
                                   std::vector<qelReal>* weights,
                                   qelReal* value, qelError*&) {
      ++passes;
      *terms = {-1.0, -0.5, -2.0};
      if (weights != nullptr) *weights = {1.0, 1.0, 1.0};
      if (value != nullptr) *value = 3.5;
      return true;
    });
    qelMyMatrix h = identity(4);
    h.rowPtr[2][3] = h.rowPtr[3][2] = coupling;
    qelActiveSet active = pointOf({0.5, 0.5, 1.0, 1.0}, 2, none, h);
    const qelLatentClassRules rules(classes, lagrangianOf(none, none),
                                    precision);
    qelLatentClassRules::Merged merged;
    qelError* err = NULL;
    ASSERT_TRUE(
        rules.findMergedClasses(qelVariables(4, 1.0), &active, &merged, err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(coupling < 0.0, !merged.probabilities.empty());
    if (coupling > 0.0) {
      EXPECT_EQ(0, passes);
    } else {
      EXPECT_GT(passes, 0);
    }
  }
}

// Four classes of a flat function (probabilities 0..3, mass points 4..7)
// and the point's equalities: classes alike are one only where the
// equalities leave the division of their probability free, one
// probability of a group is held for each division left free, and mass
// points that the equalities tie keep their figures. Each case worked out
// by hand from the rows.
TEST(LatentClassRules, TheEqualitiesDecideWhatMergedClassesWithhold) {
  typedef std::vector<unsigned long> List;
  const trVector sum = {1, 1, 1, 1, 0, 0, 0, 0};
  const trVector ratio = {-2, 1, 0, 0, 0, 0, 0, 0};  // W2 = 2 W1
  const struct {
    const char* name;
    trVector massPoints;
    std::vector<trVector> rows;
    std::vector<List> groups;
    List mergedOut;
    List merged;
  } cases[] = {
      {"the sum alone: one group, three held", {1, 1, 1, 1}, {sum},
       {{0, 1, 2, 3}}, {1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}},
      // W1 = W3 leaves the divisions (a, b, a, -2a - b): W2 held takes b,
      // W3 then a, and W4 follows.
      {"a tie of two probabilities: two held",
       {1, 1, 1, 1},
       {sum, {1, 0, -1, 0, 0, 0, 0, 0}},
       {{0, 1, 2, 3}},
       {1, 2},
       {0, 1, 2, 3, 4, 5, 6, 7}},
      // Classes 1 and 3 alike, 2 and 4 alike, their mass points tied: the
      // one free division is (-1, -2, 1, 2), which holding W3 fixes; the
      // tied mass points are the merged classes', not withheld.
      {"a ratio across two tied groups: one held",
       {1, 3, 1, 3},
       {sum, ratio, {0, 0, 0, 0, 1, 0, -1, 0}, {0, 0, 0, 0, 0, 1, 0, -1}},
       {{0, 2}, {1, 3}},
       {2},
       {0, 1, 2, 3}},
      // The same groups, class 1's mass point tied to class 2's by a ratio
      // (B1 = B2 / 3) and not to class 3's: moving B1 with B2 and B4
      // parts B1 from B3, which are then withheld with the probabilities;
      // B2 and B4, which every move keeps together, keep their figures.
      {"a mass point tied to another group's: its twin's not kept",
       {1, 3, 1, 3},
       {sum, ratio, {0, 0, 0, 0, 1, -1.0 / 3.0, 0, 0},
        {0, 0, 0, 0, 0, 1, 0, -1}},
       {{0, 2}, {1, 3}},
       {2},
       {0, 1, 2, 3, 4, 6}},
      // Only classes 1 and 3 alike: moving probability between them moves
      // W1 alone, which the ratio forbids.
      {"a ratio that tells two alike classes apart", {1, 3, 1, 5},
       {sum, ratio}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trVector x = {0.25, 0.25, 0.25, 0.25};
    x.insert(x.end(), c.massPoints.begin(), c.massPoints.end());
    const qelMyMatrix h = identity(8);
    qelActiveSet active = pointOf(x, 4, none, h);
    active.gradients = c.rows;
    const qelLatentClassRules rules(oneDistribution(4),
                                    lagrangianOf(none, none), precision);
    qelLatentClassRules::Merged merged;
    qelError* err = NULL;
    ASSERT_TRUE(
        rules.findMergedClasses(qelVariables(8, 1.0), &active, &merged, err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(c.groups, merged.probabilities);
    EXPECT_EQ(c.mergedOut, active.mergedOut);
    EXPECT_EQ(c.merged, active.merged);
  }
}
