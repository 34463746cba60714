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

// CFSQP refuses a stopping tolerance below its machine precision, a mode
// that is not one of its eight and a print level above 3 (code 7) and
// stays at its start, 0, which is no maximum: the run ends as at the
// iteration limit, exit status 0 and every report, with CFSQP's words,
// which name the setting, in the diagnostic and, once, in the warning.
// SolvOpt takes no problem of one variable (code -1) and stays at its
// start, 0, where the data choose the first alternative 30 times in 100:
// exit status 255 and no report, the failure said as the run's error, as
// after CFSQP's code 7 at a start that misses the constraints.
TEST(KestrumNotMaximum, AFailureCodeShortOfTheMaximumKeepsTheReportsOfCfsqpOnly) {
  std::string binary;
  binary += "CHOICE ONE\n";
  for (int i = 0; i < 100; ++i) binary += (i < 30 ? "1 1\n" : "2 1\n");
  const std::string refused =
      "CFSQP failed with code 7: Inconsistent input data. CFSQP does not "
      "take ";
  const struct {
    const char* name;
    std::string model;
    std::string data;
    std::string settings;
    int status;
    std::string words;
  } cases[] = {
      {"cfsqpeps", example("logit.mod"),
       kestrumtest::firstRows(example("logit.dat"), 300),
       "[GEV]\ngevAlgo = \"CFSQP\"\n[cfsqp]\ncfsqpEps = -1.0\n", 0,
       refused + "cfsqpEps = -1 in the section [cfsqp] of cfsqpeps.par: it "
                 "takes a stopping tolerance above its machine precision"},
      {"cfsqpmode", example("logit.mod"),
       kestrumtest::firstRows(example("logit.dat"), 300),
       "[GEV]\ngevAlgo = \"CFSQP\"\n[cfsqp]\ncfsqpMode = 5\n", 0,
       refused + "cfsqpMode = 5 in the section [cfsqp] of cfsqpmode.par: it "
                 "takes three digits"},
      {"cfsqpiprint", example("logit.mod"),
       kestrumtest::firstRows(example("logit.dat"), 300),
       "[GEV]\ngevAlgo = \"CFSQP\"\n[cfsqp]\ncfsqpIprint = 7\n", 0,
       refused + "cfsqpIprint = 7 in the section [cfsqp] of cfsqpiprint.par: "
                 "it takes 0, 1, 2 or 3"},
      // Two linear equalities over two coefficients leave CFSQP nothing
      // to move, and its start misses them: the failure is the run's
      // error, with the cause that CFSQP's check found.
      {"cfsqplinear",
       "[Choice]\nCHOICE\n\n[Beta]\nASC 0 -10 10 0\nB 0 -10 10 0\n\n"
       "[Utilities]\n1 A ONE ASC * ONE + B * ONE\n2 B ONE $NONE\n\n"
       "[LinearConstraints]\nASC = 0.1\nB = 0.2\n\n[Model]\n$MNL\n",
       binary, "[GEV]\ngevAlgo = \"CFSQP\"\n", 255,
       refused + "2 linear equalities over 2 estimated parameters: it takes "
                 "fewer linear equalities than estimated parameters"},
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
    const bool kept = (c.status == 0);
    for (const std::string ext : {".rep", ".html", ".tex", ".F12", ".res"}) {
      EXPECT_EQ(kept, kestrumtest::fileExists(name + ext)) << ext;
    }
    if (!kept) {
      EXPECT_NE(std::string::npos, out.find("Error: " + c.words)) << out;
      EXPECT_EQ(std::string::npos, out.find("not a maximum")) << out;
      continue;
    }
    EXPECT_EQ(std::string::npos, out.find("Error:")) << out;
    const std::string::size_type said = out.find("does not take");
    EXPECT_NE(std::string::npos, said) << out;
    EXPECT_EQ(std::string::npos, out.find("does not take", said + 1)) << out;
    EXPECT_NE(std::string::npos,
              out.find("The optimiser CFSQP ended (\"" + c.words))
        << out;
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(name + ".rep")
                  .find("Diagnostic: " + c.words))
        << name;
    EXPECT_NE(std::string::npos,
              kestrumtest::readFile(name + ".rep")
                  .find(". The point is not a maximum: its gradient is "))
        << name;
  }
}

}  // namespace
