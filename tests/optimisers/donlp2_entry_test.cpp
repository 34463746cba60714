// Set-up and initialisation of a DONLP2 run: the problem's description in
// the solver's numbering, the machine constants, the bounds read back from
// the bound rows, the working-set tolerances and the starting point moved
// inside its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "../foundation/recordingScreen.h"
#include "../foundation/textHelpers.h"
#include "optimiser_testProblems.h"
#include "qelDonlp2Callbacks.h"
#include "qelDonlp2State.h"

namespace {

using testtext::contents;
using testtext::occurrences;

struct EntryRun {
  std::unique_ptr<TestProblem> problem;
  std::unique_ptr<qelDonlp2State> s{new qelDonlp2State()};
  std::unique_ptr<qelDonlp2Callbacks> fn;
  trVector start;
  EntryRun(std::unique_ptr<TestProblem> p, trVector x0) : problem(std::move(p)), start(x0) {
    fn.reset(new qelDonlp2Callbacks(problem.get(), s.get()));
    s->user = fn.get();
    s->problem = problem.get();
    s->startingPoint = start.data();
    s->meu = std::tmpfile();
    s->prou = std::tmpfile();
  }
  ~EntryRun() {
    std::fclose(s->meu);
    std::fclose(s->prou);
  }
  // The entry's steps up to and including the initialisation.
  void initialise() {
    for (int i = 1; i <= donlp2MaxVariables; i++) s->xsc[i] = 1.0;
    for (int i = 1; i <= donlp2MaxConstraints; i++) s->gresn[i] = 1.0;
    s->analyt = 1;
    s->setup0();
    for (int i = 1; i <= s->n; i++) s->xst[i] = s->x[i];
    s->nreset = s->n;
    s->o8st();
  }
};

TEST(Donlp2Entry, Setup0DescribesSizesNameStartAndGradientKinds) {
  std::unique_ptr<TestProblem> p(new TestProblem(3));
  p->nonLinEq.push_back(makeAffine(trVector{1, 0, 0}, 0));
  p->linEq.push_back(TestProblem::Linear(trVector{1, 1, 1}, 1));
  EntryRun r(std::move(p), trVector{0.5, -1, 2});
  r.s->setup0();
  EXPECT_EQ(3, r.s->n);
  EXPECT_EQ(2, r.s->nh);
  EXPECT_EQ(6, r.s->ng);
  EXPECT_STREQ("test problem", r.s->name);
  EXPECT_EQ(0.5, r.s->x[1]);
  EXPECT_EQ(-1.0, r.s->x[2]);
  EXPECT_EQ(2.0, r.s->x[3]);
  // Numbers 0..2 general, 3..5 lower bounds, 6..8 upper bounds of x1..x3.
  const int expected[9][3] = {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {1, 1, 1}, {1, 2, 1},
                              {1, 3, 1},  {1, 1, -1}, {1, 2, -1}, {1, 3, -1}};
  for (int c = 0; c < 9; ++c) {
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(expected[c][row - 1], r.s->gunit[row][c]) << "column " << c << " row " << row;
    }
  }
  EXPECT_EQ(1, r.s->analyt);
  EXPECT_EQ(1.0, r.s->del0);

  // Without a starting point the run starts from zero; a long name is cut
  // to 40 characters.
  std::unique_ptr<TestProblem> q(new TestProblem(2));
  EntryRun z(std::move(q), trVector{});
  z.s->startingPoint = nullptr;
  z.s->x[1] = z.s->x[2] = 9;
  z.s->setup0();
  EXPECT_EQ(0.0, z.s->x[1]);
  EXPECT_EQ(0.0, z.s->x[2]);
  EXPECT_EQ(0, z.s->nh);
  EXPECT_EQ(4, z.s->ng);
}

TEST(Donlp2Entry, InitialisationReadsTheBoundsAndMovesTheStartInside) {
  // x1 in [0, 0.5] from its lower bound, x2 in [5, 1e10] from its lower
  // bound, x3 in [0, 2] from 2e-6 (already 2 delmin inside).
  std::unique_ptr<TestProblem> p(new TestProblem(3));
  p->lower = trVector{0, 5, 0};
  p->upper = trVector{0.5, 1e10, 2};
  EntryRun r(std::move(p), trVector{0, 5, 2e-6});
  r.initialise();
  qelDonlp2State& s = *r.s;
  EXPECT_EQ(std::ldexp(1.0, -52), s.epsmac);
  EXPECT_EQ(std::ldexp(1.0, -1072), s.tolmac);
  EXPECT_EQ(std::exp(2.0 * std::log(s.epsmac) / 3.0), s.smallw);
  EXPECT_EQ(1e-6, s.delmin);
  EXPECT_EQ(std::sqrt(s.epsmac), s.sigsm);
  EXPECT_EQ(1e8, s.taumax);
  EXPECT_EQ(4, s.nreset);  // n = 3 is raised to 4
  EXPECT_EQ(6, s.nres);
  // The narrowest box, [0, 0.5], sets del0 to a tenth of its width.
  EXPECT_DOUBLE_EQ(0.05, s.del0);
  const double lower[] = {0, 5, 0}, upper[] = {0.5, 1e10, 2};
  for (int j = 1; j <= 3; ++j) {
    EXPECT_TRUE(s.llow[j] && s.lup[j]) << j;
    EXPECT_EQ(lower[j - 1], s.ug[j]) << j;
    EXPECT_EQ(upper[j - 1], s.og[j]) << j;
  }
  EXPECT_FALSE(s.llow[4] || s.lup[4]);
  EXPECT_EQ(2e-6, s.x[1]);
  EXPECT_EQ(5 + 2e-6, s.x[2]);
  EXPECT_EQ(2e-6, s.x[3]);
  // The start in problem units is kept for the report.
  EXPECT_EQ(0.0, s.xst[1]);
  // Upper bound of x2 (number 5): 0.1 |1e10|, below (1e10 - 5) / (10 del0).
  EXPECT_DOUBLE_EQ(1e9, s.delfac[5]);
  EXPECT_EQ(1.0, s.delfac[1]);
  // The bound rows have constant unit gradients.
  EXPECT_EQ(1.0, s.gres[1][1]);
  EXPECT_EQ(-1.0, s.gres[2][5]);
  EXPECT_TRUE(s.gconst[5] && s.val[5]);
  EXPECT_EQ(1, s.corr);
  const std::string mes = contents(s.meu);
  EXPECT_EQ(1, occurrences(mes, "startvalue corrected in order to fit bounds"));
  EXPECT_EQ(1, occurrences(mes, "test problem\n"));
  EXPECT_EQ(1, occurrences(contents(s.prou), "test problem\n"));
  // Bound rows are evaluated, never counted.
  EXPECT_EQ(0, s.cres[1]);
}

TEST(Donlp2Entry, UnboundedVariablesLeaveTheTolerancesAlone) {
  std::unique_ptr<TestProblem> p(new TestProblem(2));
  p->linIneq.push_back(TestProblem::Linear(trVector{1, 1}, 3));
  EntryRun r(std::move(p), trVector{1, 1});
  r.initialise();
  EXPECT_EQ(1.0, r.s->del0);
  EXPECT_EQ(1.0, r.s->x[1]);
  EXPECT_EQ(0, r.s->corr);
  EXPECT_EQ(0, occurrences(contents(r.s->meu), "startvalue corrected"));
  EXPECT_EQ(-qelMaxReal, r.s->ug[1]);
  EXPECT_EQ(qelMaxReal, r.s->og[2]);
  // The general inequality keeps its factor 1 and is not marked constant.
  EXPECT_EQ(1.0, r.s->delfac[1]);
  EXPECT_EQ(0, r.s->gconst[1]);
}

TEST(Donlp2Entry, SetupTakesTheFiveSettingsAsTheyCome) {
  ScreenConnection connection;
  std::unique_ptr<TestProblem> p(new TestProblem(2));
  EntryRun r(std::move(p), trVector{1, 1});
  r.initialise();
  r.s->setup();
  EXPECT_EQ(static_cast<double>(1e-5f), r.s->epsx);
  EXPECT_EQ(static_cast<double>(1e-6f), r.s->delmin);
  EXPECT_EQ(static_cast<double>(3.66685e-11f), r.s->smallw);
  EXPECT_EQ(0.0, r.s->epsdif);
  // Not limited by n as the initialisation's own value is.
  EXPECT_EQ(9, r.s->nreset);
  EXPECT_EQ(1, r.s->te2);
  for (const char* shown : {"epsx = 1e-05", "delmin = 1e-06", "smallw = 3.66685e-11",
                            "epsdif = 0", "nreset = 9"}) {
    EXPECT_EQ(1, connection.screen.count(shown)) << shown;
  }
}

}  // namespace
