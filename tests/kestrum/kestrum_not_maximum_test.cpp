// The console program on a run that CFSQP ends at its iteration limit,
// short of the maximum: exit status 0, every report and the .res, the
// warning on the screen with the advice; the .res copied over the model
// file, as the advice says, starts the next run from that point, which
// then reaches the maximum.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>

#include "testSupport.h"

namespace {

using kestrumtest::example;
using kestrumtest::runKestrum;

TEST(KestrumNotMaximum, TheIterationLimitKeepsTheReportsAndTheRestartReachesTheMaximum) {
  kestrumtest::writeFile("short.mod", example("logit.mod"));
  kestrumtest::writeFile("short.dat", kestrumtest::firstRows(example("logit.dat"), 300));
  kestrumtest::writeFile("short.par",
                         "[GEV]\ngevAlgo = \"CFSQP\"\n[cfsqp]\ncfsqpMaxIter = 2\n");
  ASSERT_EQ(0, runKestrum("short short.dat"));
  for (const char* file : {"short.rep", "short.html", "short.tex", "short.F12",
                           "short.res", "summary.html"}) {
    EXPECT_TRUE(kestrumtest::fileExists(file)) << file;
  }
  const std::string out = kestrumtest::readFile("out.txt");
  EXPECT_NE(std::string::npos,
            out.find("The optimiser CFSQP ended (\"Maximum number of "
                     "iterations 2 reached\") at a point that is not a "
                     "maximum of the log-likelihood"))
      << out;
  EXPECT_NE(std::string::npos,
            out.find("raise cfsqpMaxIter (now 2) in the section [cfsqp] of "
                     "short.par, or start again from that point with "
                     "short.res, the model file that this run wrote (copy it "
                     "over short.mod, or to a model file of another name)."))
      << out;
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("short.rep")
                .find("Diagnostic: Maximum number of iterations 2 reached. The "
                      "point is not a maximum: its gradient is "));

  kestrumtest::writeFile("short.mod", kestrumtest::readFile("short.res"));
  kestrumtest::writeFile("short.par", "[GEV]\ngevAlgo = \"CFSQP\"\n");
  ASSERT_EQ(0, runKestrum("short short.dat"));
  EXPECT_EQ(std::string::npos,
            kestrumtest::readFile("out.txt").find("not a maximum"));
  const std::string rep = kestrumtest::readFile("short~1.rep");
  EXPECT_NE(std::string::npos, rep.find("Diagnostic: Normal termination."))
      << rep;
  EXPECT_EQ(std::string::npos, rep.find("not a maximum"));
}

}  // namespace
