// Final report of the DONLP2 solver (o8fin): the termination reason of each
// code, the iteration count, the unscaled multipliers, the history after a
// failure and the closing of the protocol files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "qelDonlp2State.h"

namespace {

// A finished run: 2 variables, one equality and one inequality, itstep
// iterations recorded, protocol files open in the scratch directory.
std::unique_ptr<qelDonlp2State> finishedRun(float optite, int itstep) {
  std::unique_ptr<qelDonlp2State> s(new qelDonlp2State());
  s->n = 2;
  s->nh = 1;
  s->ng = 1;
  s->nres = 2;
  s->scf = 1.0;
  s->optite = optite;
  s->itstep = itstep;
  s->x[1] = 1.5;
  s->x[2] = -2.0;
  s->xst[1] = 0.0;
  s->xst[2] = 1.0;
  s->fx = 3.25;
  s->res[1] = 0.0;
  s->res[2] = 0.5;
  s->gresn[1] = s->gresn[2] = 1.0;
  s->icf = 7;
  s->icgf = 5;
  s->cres[1] = 3;
  s->cres[2] = 4;
  s->cgres[1] = 1;
  s->cgres[2] = 2;
  for (int k = 1; k <= itstep; k++) {
    s->accinf[k][1] = k;
    s->accinf[k][10] = -1.0;
    s->accinf[k][13] = 1.0;
    s->accinf[k][14] = 2.0;
  }
  s->prou = std::fopen("run.pro", "w");
  s->meu = std::fopen("run.mes", "w");
  return s;
}

std::string report(qelDonlp2State& s) {
  s.o8fin();
  std::ifstream in("run.pro");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Donlp2FinalReport, TerminationReasonOfEachCode) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float code;
    const char* text;
  } cases[] = {
      {0.0f, "KT-conditions satisfied, no further correction computed"},
      {-3.0f, "more than MAXIT iteration steps"},
      {4.0f, "very slow primal progress, singular or illconditoned problem"},
      {-9.0f, "objective evaluation returns error with current point"},
      {-10.0f, "constraint evaluation returns error with current point"},
      {-8.0f, "QPsolver: working set singular in dual extended QP "},
      {3.0f, "KT-conditions (relaxed) satisfied, singular point"},
      {7.0f, "max(n,10) small differences in penalty function,terminate"},
      {-11.0f, "variable optite undefined on exit"},
      {8.0f, "variable optite undefined on exit"},
      {nan, "variable optite undefined on exit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = finishedRun(c.code, 3);
    const std::string text = report(*s);
    EXPECT_TRUE(contains(text, std::string("\n termination reason:\n ") + c.text + "\n")) << text;
    // A failure switches the iteration history on.
    const bool failed = c.code < 0.0f;
    EXPECT_EQ(s->te1, failed ? 1 : 0);
    EXPECT_EQ(contains(text, "   1  fx= "), failed);
    EXPECT_EQ(s->prou, nullptr);
    EXPECT_EQ(s->meu, nullptr);
  }
}

TEST(Donlp2FinalReport, IterationCountAfterConvergence) {
  const struct {
    float code;
    int itstep, reported;
  } cases[] = {{0.0f, 12, 11}, {0.0f, 1, 1}, {1.0f, 12, 12}, {-3.0f, 12, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itstep);
    auto s = finishedRun(c.code, c.itstep);
    const std::string text = report(*s);
    EXPECT_EQ(s->itstep, c.reported);
    char line[80];
    std::snprintf(line, sizeof line, "iterative steps total           %5i\n", c.reported);
    EXPECT_TRUE(contains(text, line)) << text;
  }
  // The history of a failed run covers every iteration.
  auto s = finishedRun(-3.0f, 4);
  const std::string text = report(*s);
  EXPECT_TRUE(contains(text, "   4  fx= "));
  EXPECT_FALSE(contains(text, "   5  fx= "));
}

TEST(Donlp2FinalReport, MultipliersRelativeToUnscaledObjective) {
  auto s = finishedRun(0.0f, 2);
  s->scf = 4.0;
  s->u[1] = -8.0;  // equality: not a dual infeasibility
  s->u[2] = -2.0;
  const std::string text = report(*s);
  EXPECT_EQ(s->u[1], -2.0);
  EXPECT_EQ(s->u[2], -0.5);
  EXPECT_TRUE(contains(text, "    2   5.0000000e-01    1.0000000e+00   -5.0000000e-01\n")) << text;
  EXPECT_TRUE(contains(text, " dual feasibility violation          -5.000000e-01\n")) << text;
  EXPECT_TRUE(contains(text, " (     3,     1) (     4,     2)\n"));
  EXPECT_TRUE(contains(text, " evaluations of constraints                  7\n"));

  auto z = finishedRun(0.0f, 2);
  z->scf = 0.0;
  z->u[2] = -2.0;
  report(*z);
  EXPECT_EQ(z->u[2], -2.0);
}

// The condition of the quasi-Newton matrix comes from the latest row in
// which it was estimated; that of the working set from the last row.
TEST(Donlp2FinalReport, LatestConditionEstimates) {
  auto s = finishedRun(1.0f, 3);
  s->accinf[2][14] = 3.5e4;
  s->accinf[3][14] = 0.0;
  s->accinf[3][13] = 7.0;
  const std::string text = report(*s);
  EXPECT_TRUE(contains(text, "last estimate of condition of active gradients  7.000e+00\n"));
  EXPECT_TRUE(contains(text, "last estimate of condition of approx. hessian   3.500e+04\n"));
}

TEST(Donlp2FinalReport, SilentRunWritesNothing) {
  auto s = finishedRun(-3.0f, 3);
  s->silent = 1;
  s->scf = 2.0;
  s->u[2] = 1.0;
  const std::string text = report(*s);
  EXPECT_EQ(text, "");
  EXPECT_EQ(s->u[2], 0.5);
  EXPECT_EQ(s->te1, 0);
  std::fclose(s->prou);
  std::fclose(s->meu);
}

}  // namespace
