// Whether a verdict needs the log-likelihood's own curvature under the
// BHHH matrix (qelCurvatureNeed), on points whose BHHH inverse is known in
// closed form: B = [[4, 1], [1, 2]] has the inverse [[2, -1], [-1, 4]] / 7,
// standard errors sqrt(2/7) = 0.5345 and sqrt(4/7) = 0.7559, and the
// equilibrated smallest eigenvalue 1 - 1/sqrt(8) = 0.646.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qelCurvatureNeed.h"
#include "qelTypes.h"

namespace {

using Reason = qelCurvatureNeed::Reason;

qelMyMatrix matrix(const std::vector<std::vector<double> >& rows) {
  qelMyMatrix m(rows.size(), rows.size(), 0.0);
  for (unsigned long i = 0; i < rows.size(); ++i) {
    for (unsigned long j = 0; j < rows.size(); ++j) m.rowPtr[i][j] = rows[i][j];
  }
  return m;
}

struct Case {
  std::string name;
  std::vector<std::vector<double> > bhhh;
  trVector x;
  trVector lower;
  trVector gradient;
  std::vector<trVector> equalities;
  std::vector<std::pair<trVector, qelReal> > inequalities;
  unsigned long nonLinearInequalities;
  unsigned long items;
  Reason expected;
};

}  // namespace

TEST(CurvatureNeed, EachClauseAsksForTheCurvatureWithinItsReach) {
  const std::vector<std::vector<double> > b = {{4.0, 1.0}, {1.0, 2.0}};
  const trVector x = {0.5, 1.0};
  const trVector wide = {-100.0, -100.0};
  const trVector zero = {0.0, 0.0};
  const std::vector<Case> cases = {
      {"interior maximum", b, x, wide, zero, {}, {}, 0, 100, Reason::None},
      // sqrt(g' V g) = 0.1 sqrt(2/7) = 0.0535 beyond 0.01; 0.00535 within.
      {"gradient beyond the tolerance", b, x, wide, {0.1, 0.0}, {}, {}, 0, 100,
       Reason::EndBeyondTolerance},
      {"gradient within the tolerance", b, x, wide, {0.01, 0.0}, {}, {}, 0, 100,
       Reason::None},
      // Equilibrated, the pair's smallest eigenvalue is 1 - 0.9995.
      {"nearly collinear pair", {{1.0, 0.9995}, {0.9995, 1.0}}, x, wide, zero,
       {}, {}, 0, 100, Reason::FlatDirection},
      // Its standard errors are sqrt(1 / 0.003996) = 15.8, within the box.
      {"collinear but determined", {{1.0, 0.998}, {0.998, 1.0}}, x, wide, zero,
       {}, {}, 0, 100, Reason::None},
      {"scores all 0", {{4.0, 0.0}, {0.0, 0.0}}, x, wide, zero, {}, {}, 0, 100,
       Reason::FlatDirection},
      {"items no more than the directions", b, x, wide, zero, {}, {}, 0, 2,
       Reason::FlatDirection},
      // 0.5 from the bound, within one standard error 0.5345; 0.52 too.
      {"bound within reach", b, x, {0.0, -100.0}, zero, {}, {}, 0, 100,
       Reason::BoundWithinReach},
      {"bound beyond reach", b, x, {-0.1, -100.0}, zero, {}, {}, 0, 100,
       Reason::None},
      {"bound within reach of the free model", b, x, {-0.02, -100.0}, zero, {},
       {}, 0, 100, Reason::BoundWithinReach},
      // With x0 - x1 fixed the variance of x0 is 1 / (d'Bd) = 1/4 for
      // d = (1, 1): 0.52 lies beyond its standard error 0.5.
      {"equality shortens the reach", b, x, {-0.02, -100.0}, zero,
       {{1.0, -1.0}}, {}, 0, 100, Reason::None},
      // x0 <= 1 leaves a slack of 0.5 within 0.5345; x0 <= 1.1 one of 0.6.
      {"inequality within reach", b, x, wide, zero, {}, {{{1.0, 0.0}, 1.0}}, 0,
       100, Reason::InequalityWithinReach},
      {"inequality beyond reach", b, x, wide, zero, {}, {{{1.0, 0.0}, 1.1}}, 0,
       100, Reason::None},
      {"nonlinear inequality", b, x, wide, zero, {}, {}, 1, 100,
       Reason::InequalityWithinReach},
  };
  for (const Case& c : cases) {
    const qelMyMatrix m = matrix(c.bhhh);
    const trVector upper = {100.0, 100.0};
    qelCurvatureNeed::Point p;
    p.x = &c.x;
    p.lower = &c.lower;
    p.upper = &upper;
    p.gradient = &c.gradient;
    p.bhhh = &m;
    p.equalities = c.equalities;
    p.inequalities = c.inequalities;
    p.nonLinearInequalities = c.nonLinearInequalities;
    p.items = c.items;
    qelError* err = NULL;
    EXPECT_EQ(c.expected, qelCurvatureNeed::need(p, err).reason) << c.name;
    EXPECT_EQ(nullptr, err);
  }
}

// Two classes of one distribution: probabilities 0 and 1, mass points 2
// and 3, whose standard errors are 0.5 (B = 4) beside probabilities of
// standard error 0.1 (B = 100), far from their bounds 0 and 1. The scores'
// rounding, which may cost a pass, is asked for only where no other clause
// asks for the curvature, and its columns come back with the decision.
TEST(CurvatureNeed, MassPointsWithinReachOfEachOtherAskForIt) {
  qelLatentClasses classes;
  qelLatentClasses::Class first;
  first.probability = 0;
  first.massPoint = 2;
  qelLatentClasses::Class second;
  second.probability = 1;
  second.massPoint = 3;
  classes.addDistribution({first, second});
  const qelMyMatrix m = matrix({{100.0, 0.0, 0.0, 0.0},
                                {0.0, 100.0, 0.0, 0.0},
                                {0.0, 0.0, 4.0, 0.0},
                                {0.0, 0.0, 0.0, 4.0}});
  const trVector lower = {0.0, 0.0, -10.0, -10.0};
  const trVector upper = {1.0, 1.0, 10.0, 10.0};
  const trVector gradient(4, 0.0);
  const struct {
    double secondMassPoint;
    std::vector<unsigned long> rounding;
    Reason expected;
    bool roundingRead;
  } cases[] = {
      {1.3, {3}, Reason::MergedClasses, false},
      {1.6, {}, Reason::None, true},
      {1.6, {3}, Reason::RoundingColumns, true},
  };
  for (const auto& c : cases) {
    const trVector x = {0.5, 0.5, 1.0, c.secondMassPoint};
    qelCurvatureNeed::Point p;
    p.x = &x;
    p.lower = &lower;
    p.upper = &upper;
    p.gradient = &gradient;
    p.bhhh = &m;
    p.items = 100;
    p.classes = &classes;
    bool read = false;
    p.roundingColumns = [&](std::vector<unsigned long>* columns,
                            qelError*&) {
      read = true;
      *columns = c.rounding;
      return true;
    };
    qelError* err = NULL;
    const qelCurvatureNeed::Decision d = qelCurvatureNeed::need(p, err);
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ(c.expected, d.reason) << c.secondMassPoint;
    EXPECT_EQ(c.roundingRead, read) << c.secondMassPoint;
    EXPECT_EQ(c.roundingRead ? c.rounding : std::vector<unsigned long>(),
              d.roundingColumns);
  }
}
