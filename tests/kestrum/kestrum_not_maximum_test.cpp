// The console program on a run that CFSQP ends at its iteration limit,
// short of the maximum: exit status 0, every report and the .res, the
// warning on the screen with the advice; the .res copied over the model
// file, as the advice says, starts the next run from that point, which
// then reaches the maximum. A CFSQP failure code at a point that is not a
// maximum ends so too; a SolvOpt failure code there is the run's error.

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

// CFSQP would refuse a stopping tolerance below its machine precision
// (code 7) and stay at its start: the run names the setting before it
// starts CFSQP, and stops there, with exit status 255 and no report.
// SolvOpt takes no problem of one variable (code -1) and stays at its
// start, 0, where the data choose the first alternative 30 times in 100:
// exit status 255 and no report, the failure said as the run's error.
TEST(KestrumNotMaximum, ARefusedSettingAndAFailureCodeShortOfTheMaximumWriteNoReport) {
  std::string binary;
  binary += "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) binary += (i < 30 ? "1 1\n" : "2 1\n");
  const struct {
    const char* name;
    std::string model;
    std::string data;
    const char* settings;
    int status;
    const char* words;
  } cases[] = {
      {"cfsqpfails", example("logit.mod"),
       kestrumtest::firstRows(example("logit.dat"), 300),
       "[GEV]\ngevAlgo = \"CFSQP\"\n[cfsqp]\ncfsqpEps = 1e-16\n", 255,
       "CFSQP does not take cfsqpEps = 1e-16 in the section [cfsqp] of "
       "cfsqpfails.par: it takes a stopping tolerance above its machine "
       "precision"},
      {"solvoptfails",
       "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\n\n[Utilities]\n"
       "1 A ONE ASC * ONE\n2 B ONE $NONE\n\n[Model]\n$MNL\n",
       binary, "[GEV]\ngevAlgo = \"SOLVOPT\"\n", 255,
       "SolvOpt failed with code -1: Argument X has to be a vector of "
       "dimension > 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    kestrumtest::writeFile(name + ".mod", c.model);
    kestrumtest::writeFile(name + ".dat", c.data);
    kestrumtest::writeFile(name + ".par", c.settings);
    ASSERT_EQ(c.status, runKestrum(name + " " + name + ".dat"));
    const std::string out = kestrumtest::readFile("out.txt");
    for (const std::string ext : {".rep", ".html", ".tex", ".F12", ".res"}) {
      EXPECT_FALSE(kestrumtest::fileExists(name + ext)) << ext;
    }
    EXPECT_NE(std::string::npos, out.find(std::string("Error: ") + c.words))
        << out;
    EXPECT_EQ(std::string::npos, out.find("not a maximum")) << out;
  }
}

}  // namespace
