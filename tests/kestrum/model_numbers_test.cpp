// The console program on the numbers and names of the model file: a run
// from the written specification (.res) starts where the first run ended
// and leaves out the rows that it left out, a constraint's number that
// single precision changes is warned at load, and a name that is no
// parameter says where it is and what is near.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "reportReader.h"
#include "testSupport.h"

namespace {

using kestrumtest::example;
using kestrumtest::runKestrum;

// The number after `label` in the report, as written.
std::string reported(const std::string& rep, const std::string& label) {
  const std::string text = kestrumtest::readFile(rep);
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return "";
  const std::size_t from = at + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

int occurrences(const std::string& text, const std::string& fragment) {
  int n = 0;
  for (std::size_t at = text.find(fragment); at != std::string::npos;
       at = text.find(fragment, at + 1)) {
    ++n;
  }
  return n;
}

// The logit example with a linear constraint and a generalized utility
// whose numbers need more than six digits: the .res gives them back, and
// the estimates, so that a run from it starts at the first run's end.
TEST(ModelNumbers, RunFromTheResStartsWhereTheRunEnded) {
  std::string model = example("logit.mod");
  const std::string train =
      "ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3";
  model.replace(model.find(train), train.size(),
                "ASC_TRAIN * one + B_COST * COST_3");
  model += "\n[GeneralizedUtilities]\n3 B_TIME * ( TIME_3 - 1234.567 ) / 10\n"
           "\n[LinearConstraints]\nASC_BUS - 1.2345678 * ASC_TRAIN = 0\n";
  kestrumtest::writeFile("logit.mod", model);
  kestrumtest::writeFile("logit.dat", example("logit.dat"));
  const std::string settings =
      "[GEV]\ngevAlgo = \"CFSQP\"\ngevDecimalDigitsStats = 6\n";
  kestrumtest::writeFile("logit.par", settings);
  ASSERT_EQ(0, runKestrum("logit logit.dat"));
  const std::string res = kestrumtest::readFile("logit.res");
  EXPECT_NE(std::string::npos,
            res.find("\nASC_BUS - 1.2345678*ASC_TRAIN = 0\n"));
  EXPECT_NE(std::string::npos, res.find(" 1234.567 "));
  const std::string final = reported("logit.rep", "Final log-likelihood: ");
  ASSERT_NE("", final);

  kestrumtest::writeFile("again.mod", res);
  kestrumtest::writeFile("again.par", settings);
  ASSERT_EQ(0, runKestrum("again logit.dat"));
  EXPECT_EQ(final, reported("again.rep", "Init log-likelihood: "));
  EXPECT_EQ(final, reported("again.rep", "Final log-likelihood: "));
}

// A number that [Exclude] compares is written to the .res with the digits
// that give it back (61200.009, which single precision holds as
// 61200.0078 beside 61200.008): a run from the .res leaves out the rows
// that the first run left out, those written 61200.009.
TEST(ModelNumbers, RunFromTheResExcludesTheRowsOfTheFirstRun) {
  // The logit example's rows with DEP written 61200.008, 61200.009 or
  // 61200.011 in turn: 1,000 rows of each.
  std::istringstream in(example("logit.dat"));
  std::string line;
  std::getline(in, line);
  std::string data = line + "\tDEP\n";
  const char* const departures[] = {"61200.008", "61200.009", "61200.011"};
  for (int row = 0; std::getline(in, line); ++row) {
    if (line.empty()) continue;
    data += line + "\t" + departures[row % 3] + "\n";
  }
  kestrumtest::writeFile("logit.dat", data);
  kestrumtest::writeFile("logit.mod", example("logit.mod") +
                                          "\n[Exclude]\nDEP == 61200.009\n");
  const std::string settings = "[GEV]\ngevAlgo = \"CFSQP\"\n";
  kestrumtest::writeFile("logit.par", settings);
  ASSERT_EQ(0, runKestrum("logit logit.dat"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("logit.res").find(" 61200.009 "));
  const std::string excluded = "Excluded Obs.:       1000";
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("logit.sta").find(excluded));
  const std::string final = reported("logit.rep", "Final log-likelihood: ");
  ASSERT_NE("", final);

  kestrumtest::writeFile("again.mod", kestrumtest::readFile("logit.res"));
  kestrumtest::writeFile("again.par", settings);
  ASSERT_EQ(0, runKestrum("again logit.dat"));
  EXPECT_NE(std::string::npos,
            kestrumtest::readFile("again.sta").find(excluded));
  EXPECT_EQ(final, reported("again.rep", "Final log-likelihood: "));
}

TEST(ModelNumbers, ConstraintNumberThatSinglePrecisionChangesIsWarned) {
  kestrumtest::writeFile(
      "logit.mod",
      example("logit.mod") +
          "\n[LinearConstraints]\n"
          "ASC_TRAIN + 16777216 * B_TIME - 16777217 * B_TIME = 0.3\n");
  kestrumtest::writeFile("logit.dat", example("logit.dat"));
  kestrumtest::writeFile("logit.par", "[GEV]\ngevAlgo = \"CFSQP\"\n");
  ASSERT_EQ(0, runKestrum("logit logit.dat"));
  const std::string warning =
      "Warning:  The coefficient 16777217 of B_TIME in the linear constraint "
      "in file [logit.mod] at line 32 is kept as 16777216: the model file's "
      "numbers are kept in single precision";
  const std::string out = kestrumtest::readFile("out.txt");
  EXPECT_EQ(1, occurrences(out, warning)) << out;
  // At load, before the data.
  EXPECT_LT(out.find(warning), out.find("Opening file logit.dat"));
  EXPECT_EQ(1, occurrences(kestrumtest::readFile("logit.log"),
                           "The coefficient 16777217 of B_TIME"));
}

// An alpha of the cross-nested example named the wrong way round in a
// linear constraint: the error of each level of the run names the line
// and the alpha meant.
TEST(ModelNumbers, UnknownAlphaOfALinearConstraintSaysWhatIsMeant) {
  std::string model = example("crossnested.mod");
  for (const char* alpha : {"SM              PUBLIC   0.5    0      1      1",
                            "SM              FAST     0.5    0      1      1"}) {
    const std::string fixed = alpha;
    model[model.find(fixed) + fixed.size() - 1] = '0';
  }
  kestrumtest::writeFile("crossnested.mod",
                         model + "\n[LinearConstraints]\n"
                                 "SM_PUBLIC + SM_FAST = 1.0\n");
  kestrumtest::writeFile("crossnested.dat", example("crossnested.dat"));
  kestrumtest::writeFile("crossnested.par", example("crossnested.par"));
  EXPECT_EQ(255, runKestrum("crossnested crossnested.dat"));
  const std::string error =
      "Warning:  Error: Unknown parameter: SM_PUBLIC in file "
      "[crossnested.mod] at line 49: did you mean PUBLIC_SM? The alpha of "
      "alternative SM in nest PUBLIC is named by the nest, \"_\" and the "
      "alternative\n";
  const std::string out = kestrumtest::readFile("out.txt");
  EXPECT_EQ(3, occurrences(out, error)) << out;
  EXPECT_EQ(3, occurrences(out, "Unknown parameter"));
  EXPECT_FALSE(kestrumtest::fileExists("crossnested.rep"));
}

}  // namespace
