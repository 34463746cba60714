// The DONLP2 adaptor around the solver: the checks made before any
// protocol file (size limits, starting point, problem), the protocol files'
// names and the answers that need no run.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "../foundation/recordingScreen.h"
#include "optimiser_testProblems.h"
#include "qelDonlp2.h"
#include "qelDonlp2State.h"
#include "qelFileNames.h"
#include "testSupport.h"

namespace {

// Shows the channel's messages on standard error, where a death test
// can read them.
class StderrScreen : public qelScreen {
 public:
  void addLogMessage(qelString text) override { std::cerr << text << std::endl; }
};

// A problem of n variables, bounded in [-1, 1], with m linear inequalities
// x1 <= 1 and the objective sum of x_i^2.
std::unique_ptr<TestProblem> makeSized(unsigned long n, unsigned long m) {
  std::unique_ptr<TestProblem> p(new TestProblem(n));
  p->objective.reset(new TestFunction(
      n,
      [](const trVector& x) {
        qelReal s = 0;
        for (qelReal v : x) s += v * v;
        return s;
      },
      [](const trVector& x) {
        trVector g(x);
        for (qelReal& v : g) v *= 2;
        return g;
      }));
  p->lower = trVector(n, -1.0);
  p->upper = trVector(n, 1.0);
  trVector a(n, 0.0);
  a[0] = 1.0;
  for (unsigned long j = 0; j < m; ++j) p->linIneq.push_back(TestProblem::Linear(a, 1.0));
  return p;
}

void runTooLarge(unsigned long n, unsigned long m) {
  StderrScreen screen;
  qelDisplay::the()->setUserPointer(&screen);
  std::unique_ptr<TestProblem> p = makeSized(n, m);
  qelDonlp2 algo(p.get());
  algo.defineStartingPoint(trVector(n, 0.5));
  qelError* err = nullptr;
  algo.run(err);
}

TEST(Donlp2AdaptorDeathTest, TooLargeProblemsEndTheProcessBeforeAnyFile) {
  qelFileNames::the()->setModelName("toolarge");
  // 111 variables: the channel gives both counts, then the solver's text.
  EXPECT_EXIT(runTooLarge(111, 0), ::testing::ExitedWithCode(1),
              "the problem has 111 variables and 222 constraints.*"
              "donlp2: n too large/recompile");
  // 1 variable and 1499 linear inequalities: 1501 constraints.
  EXPECT_EXIT(runTooLarge(1, 1499), ::testing::ExitedWithCode(1),
              "the problem has 1 variables and 1501 constraints.*"
              "donlp2:nh or ng too large/recompile");
  EXPECT_FALSE(kestrumtest::fileExists("toolarge.pro"));
  EXPECT_FALSE(kestrumtest::fileExists("toolarge.mes"));
  // Too many variables is said first, whatever the constraints.
  EXPECT_EXIT(qelDonlp2State::checkSizes(111, 5000), ::testing::ExitedWithCode(1),
              "donlp2: n too large/recompile");
}

TEST(Donlp2Adaptor, ExactlyTheLimitsPassTheSizeCheck) {
  qelDonlp2State::checkSizes(110, 1500);
  SUCCEED();
}

TEST(Donlp2Adaptor, ChecksBeforeTheSolverAreErrors) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("checks");
  std::unique_ptr<TestProblem> p = makeSized(2, 0);
  {
    qelDonlp2 algo(p.get());
    algo.defineStartingPoint(trVector{0.5});
    qelError* err = nullptr;
    algo.run(err);
    std::unique_ptr<qelError> e(err);
    ASSERT_NE(nullptr, e);
    EXPECT_NE(std::string::npos,
              e->describe().find("The starting point of DONLP2 has 1 values for 2 variables"));
  }
  {
    qelDonlp2 algo(nullptr);
    qelError* err = nullptr;
    algo.run(err);
    std::unique_ptr<qelError> e(err);
    ASSERT_NE(nullptr, e);
    EXPECT_NE(std::string::npos, e->describe().find("No problem has been defined"));
  }
  EXPECT_FALSE(kestrumtest::fileExists("checks.pro"));
  EXPECT_FALSE(kestrumtest::fileExists("checks.mes"));

  // A protocol file that cannot be created.
  qelFileNames::the()->setModelName("no-such-directory/checks");
  {
    qelDonlp2 algo(p.get());
    algo.defineStartingPoint(trVector{0.5, 0.5});
    qelError* err = nullptr;
    algo.run(err);
    std::unique_ptr<qelError> e(err);
    ASSERT_NE(nullptr, e);
    EXPECT_NE(std::string::npos,
              e->describe().find("Cannot open the file no-such-directory/checks.mes"))
        << e->describe();
  }
}

TEST(Donlp2Adaptor, EachRunWritesItsOwnProtocolFiles) {
  ScreenConnection connection;
  qelFileNames::the()->setModelName("named");
  std::unique_ptr<TestProblem> p = makeSized(2, 0);
  for (int k = 0; k < 2; ++k) {
    qelDonlp2 algo(p.get());
    algo.defineStartingPoint(trVector{0.5, 0.5});
    qelError* err = nullptr;
    algo.run(err);
    delete err;
  }
  const std::string first = kestrumtest::readFile("named.pro");
  EXPECT_NE(std::string::npos, first.find("test problem\n"));
  EXPECT_NE(std::string::npos, kestrumtest::readFile("named.mes").find("test problem\n"));
  EXPECT_TRUE(kestrumtest::fileExists("named~1.pro"));
  EXPECT_TRUE(kestrumtest::fileExists("named~1.mes"));
  EXPECT_FALSE(kestrumtest::fileExists("named~2.pro"));
}

TEST(Donlp2Adaptor, AnswersWithoutARun) {
  ScreenConnection connection;
  std::unique_ptr<TestProblem> p = makeSized(3, 2);
  p->linEq.push_back(TestProblem::Linear(trVector{1, 1, 1}, 1));
  qelDonlp2 algo(p.get());
  EXPECT_EQ("DONLP2", algo.getName());
  EXPECT_EQ(0ul, algo.nbrIter());
  EXPECT_EQ(trVector(3, 0.0), algo.getLowerBoundsLambda());
  EXPECT_EQ(trVector(3, 0.0), algo.getUpperBoundsLambda());
  EXPECT_EQ(trVector(2, 0.0), algo.getLinIneqLambda());
  EXPECT_EQ(trVector(1, 0.0), algo.getLinEqLambda());
  EXPECT_TRUE(algo.getNonLinEqLambda().empty());
  qelError* err = nullptr;
  // Before a run the solution is the zero point.
  EXPECT_EQ(0.0, algo.getValueSolution(err));
  EXPECT_EQ(nullptr, err);
  algo.defineStartingPoint(trVector{1, 2});
  EXPECT_EQ((trVector{1, 2}), algo.getStartingPoint());
  EXPECT_EQ(3u, algo.getSolution(err).size());
  // A numerical failure at the solution is only a warning.
  p->objective->numericalFailureAt = 2;
  algo.getValueSolution(err);
  EXPECT_EQ(nullptr, err);
  EXPECT_EQ(1, connection.screen.count("Problem in function evaluation"));
}

// What the error of a failed run adds, from the state where the run
// stopped: the latent-class run that ended at its maximum with
// donlp2Epsx = 1e-08 (the default's test, 1e-05 * (1039.23 + 1) = 0.0104,
// accepts 0.000272868 where the setting's asks 1.04e-05), the same with a
// norm the default would not accept, an infeasible end, an end before the
// objective entered, one without a gradient of the Lagrangian and one
// before the first iteration.
TEST(Donlp2Adaptor, TheStopDetailSaysWhereAndWhatToTry) {
  struct Case {
    const char* what;
    int itstep, phase;
    double fx, gfn, b2n, upsi;
    float epsx;
    const char* detail;
  };
  const Case cases[] = {
      {"default accepts", 26, 1, 5674.864151, 1039.23, 0.000272868, 0.0, 1e-08f,
       ". It stopped after 26 iterations at log-likelihood -5674.864151, where the gradient's "
       "norm is 1039.23 and that of the Lagrangian 0.000272868 (the convergence test with "
       "donlp2Epsx = 1e-08 asks at most 1.04023e-05). Try the default donlp2Epsx = 1e-05 (its "
       "test accepts that norm), another optimiser (gevAlgo = \"CFSQP\" or \"SOLVOPT\") or "
       "another starting point."},
      {"default rejects", 3, 0, 10.5, 2.0, 0.5, 0.0, 1e-08f,
       ". It stopped after 3 iterations at log-likelihood -10.5, where the gradient's norm is 2 "
       "and that of the Lagrangian 0.5 (the convergence test with donlp2Epsx = 1e-08 asks at "
       "most 3e-08). Try another optimiser (gevAlgo = \"CFSQP\" or \"SOLVOPT\"), another "
       "starting point or the default donlp2Epsx = 1e-05."},
      {"infeasible", 1, 0, 2.0, 1.0, 0.5, 0.25, 1e-05f,
       ". It stopped after 1 iteration at log-likelihood -2, where the gradient's norm is 1 and "
       "that of the Lagrangian 0.5 (the convergence test with donlp2Epsx = 1e-05 asks at most "
       "2e-05); the constraints are missed by 0.25 in all. Try another optimiser (gevAlgo = "
       "\"CFSQP\" or \"SOLVOPT\") or another starting point."},
      {"objective not entered", 4, -1, 0.0, 0.0, -1.0, 2.0, 1e-05f,
       ". It stopped after 4 iterations at a point that misses the constraints by 2 in all, "
       "before the log-likelihood was used. Try another optimiser (gevAlgo = \"CFSQP\" or "
       "\"SOLVOPT\") or another starting point."},
      {"no multipliers from the dual QP", 7, 0, 1.0, 3.0, -2.0, 0.0, 1e-05f,
       ". It stopped after 7 iterations at log-likelihood -1, where the gradient's norm is 3. "
       "Try another optimiser (gevAlgo = \"CFSQP\" or \"SOLVOPT\") or another starting "
       "point."},
      {"before the first iteration", 0, 0, 1.0, 3.0, 0.1, 0.0, 1e-05f, ""},
  };
  std::unique_ptr<qelDonlp2State> s(new qelDonlp2State());
  s->nres = 4;
  s->delmin = 1e-6;
  s->epsmac = 2.220446049250313e-16;
  s->tolmac = 1.976e-323;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s->itstep = c.itstep;
    s->phase = c.phase;
    s->fx = c.fx;
    s->gfn = c.gfn;
    // -2 stands for the mark epsmac / tolmac of a dual QP without
    // multipliers.
    s->b2n = (c.b2n == -2.0) ? s->epsmac / s->tolmac : c.b2n;
    s->upsi = c.upsi;
    s->epsx = c.epsx;
    EXPECT_EQ(c.detail, donlp2StopDetail(*s));
  }
}

}  // namespace
