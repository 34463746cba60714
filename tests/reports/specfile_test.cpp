// The specification written back in the syntax of the model file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "qelArithBinaryPlus.h"
#include "qelArithNode.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelNonLinearConstraint.h"
#include "testSupport.h"

namespace {

using kestrumtest::example;

void replace(std::string& text, const std::string& from, const std::string& to) {
  const std::string::size_type at = text.find(from);
  ASSERT_NE(std::string::npos, at) << from;
  text.replace(at, from.size(), to);
}

// A nested logit over the example data with groups, LaTeX names, a linear
// constraint, a ratio, mu and a number of draws.
std::string representativeModel() {
  std::string model = example("mnl.mod");
  replace(model, "[Model]\n$MNL",
          "[Group]\nGROUP\n\n[Scale]\n2 1 1 1 1\n3 1 0.5 2 0\n\n"
          "[NLNests]\nPUBLIC 1.5 1 10 0 1 2\nPRIVATE 1 1 10 1 3\n\n"
          "[LaTeX]\nB_TIME \"\\beta_t\"\n\n"
          "[LinearConstraints]\nASC_TRAIN - ASC_CAR = 0\n\n"
          "[Draws]\n50\n\n[Mu]\n1 0.5 1 1\n\n[Model]\n$NL");
  return model;
}

class SpecFile : public ::testing::Test {
 protected:
  void read(const std::string& fileName) {
    qelFileNames::the()->addSamFile("swissmetro.dat");
    kestrumtest::writeFile("swissmetro.dat", example("swissmetro.dat"));
    qelModelSpec::the()->readDataHeader(err);
    ASSERT_EQ(nullptr, err);
    qelModelSpec::the()->readFile(fileName, err);
    ASSERT_EQ(nullptr, err) << err->describe();
  }
  void TearDown() override { delete err; }
  ScreenConnection connection;
  qelError* err = NULL;
};

// The written file without its time stamp (its second line).
std::string withoutTime(const std::string& text) {
  const std::string::size_type a = text.find('\n');
  const std::string::size_type b = text.find('\n', a + 1);
  return text.substr(0, a) + text.substr(b);
}

TEST_F(SpecFile, WritesEverySectionInTheModelFileSyntax) {
  kestrumtest::writeFile("m.mod", representativeModel());
  read("m.mod");
  qelModelSpec::the()->writeSpecFile("out.mod", err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const std::string out = kestrumtest::readFile("out.mod");
  EXPECT_EQ(0u, out.find("// This file has automatically been generated.\n"));
  const char* const expected[] = {
      "\n[Weight]\n$NONE\n\n[PanelData]\n",
      "// BETA_SIGMA\n$NONE\n\n\n[Beta]\n",
      "\nASC_CAR\t0\t-10\t10\t0\nASC_SM\t0\t-10\t10\t1\n",
      "\n[LaTeX]\nB_TIME\t\"\\beta_t\"\n\n[OrdinalLogit]\n$NONE\n\n[Mu]\n",
      "\n// Value LowerBound UpperBound Status\n1\t0.5\t1\t1\n\n[IIATest]\n",
      "enumeration file\n0\n\n[Utilities]\n",
      "\n1\tTrain\tTRAIN_AV\tASC_TRAIN * one + B_TIME * TRAIN_TT_SCALED + "
      "B_COST * TRAIN_CO_SCALED\n",
      "\n[GeneralizedUtilities]\n$NONE\n\n[SNP]\n$NONE\n\n[AggregateLast]\n"
      "$NONE\n\n[AggregateWeight]\n$NONE\n\n[SelectionBias]\n$NONE\n\n"
      "[ParameterCovariances]\n",
      "1=fixed)\n$NONE\n[Expressions] \n",
      "\n[Draws]\n50\n\n[Group]\n",
      "\n//$BP  // Binary Probit Model\n//$OL // Ordinal logit\n\n"
      "//$MNL  // Multinomial Logit Model\n$NL  // Nested Logit Model\n"
      "//$CNL  // Cross-Nested Logit Model\n//$NGEV // Network GEV Model\n\n\n"
      "[Scale]\n",
      "status\n\n2\t1\t1\t1\t1\n3\t1\t0.5\t2\t0\n[NLNests]\n",
      "list of alt\nPRIVATE\t1\t1\t10\t1 3\nPUBLIC\t1.5\t1\t10\t 0 1 2\n"
      "[CNLNests]\n",
      "\n[LinearConstraints]\nASC_TRAIN - ASC_CAR = 0\n\n\n"
      "[NonLinearEqualityConstraints]\n$NONE\n\n",
      "  Name\nB_TIME\tB_COST\tValue_of_time\n\n",
      "// The root node is denoted by __ROOT\n"};
  for (const char* text : expected) {
    EXPECT_NE(std::string::npos, out.find(text)) << text << "\n---\n" << out;
  }
  EXPECT_EQ(std::string::npos, out.find("[Derivatives]"));
  const std::string end = "\n//\n$NONE\n";
  EXPECT_EQ(out.size() - end.size(), out.rfind(end));

  // Read back, the written file describes the same specification.
  qelModelSpec::resetProcessState();
  qelFileNames::the()->resetProcessState();
  read("out.mod");
  qelModelSpec::the()->writeSpecFile("again.mod", err);
  ASSERT_EQ(nullptr, err);
  EXPECT_EQ(withoutTime(out), withoutTime(kestrumtest::readFile("again.mod")));
}

// Every number of the model as the store holds it: the values and bounds
// of the parameters but mu, the constraints over the estimation vector, and the
// constants of the generalized utilities, of the named expressions and of
// the nonlinear constraints.
std::vector<double> numbersOf(qelModelSpec* spec) {
  std::vector<double> numbers;
  qelIterator<qelBetaLikeParameter>* all = spec->createAllParametersIterator();
  for (all->first(); !all->isDone(); all->next()) {
    const qelBetaLikeParameter p = all->currentItem();
    numbers.insert(numbers.end(), {p.estimated, p.lowerBound, p.upperBound});
  }
  // Mu is left out: its default lower bound, 0, is raised to the smallest
  // mu when a model file gives it.
  qelError* err = NULL;
  for (const auto& list : {spec->getLinearEqualityConstraints(err),
                           spec->getLinearInequalityConstraints(err)}) {
    for (const auto& c : list) {
      numbers.insert(numbers.end(), c.first.begin(), c.first.end());
      numbers.push_back(c.second);
    }
  }
  std::function<void(const qelArithNode*)> constants =
      [&](const qelArithNode* node) {
        if (node == NULL) return;
        if (node->getOperatorType() == qelArithNode::CONSTANT_OP) {
          qelError* e = NULL;
          numbers.push_back(node->getValue(e));
        }
        for (unsigned long k = 0; k < node->getNbrOperands(); ++k) {
          constants(node->getOperand(k));
        }
      };
  for (unsigned long id = 1; id <= 3; ++id) {
    constants(spec->getNonLinearUtilExpr(id, err));
  }
  for (const char* name : {"one", "TRAIN_TT_SCALED", "SHIFT"}) {
    constants(spec->getVariableExpr(name, err));
  }
  for (const qelNonLinearConstraint& c :
       *spec->getNonLinearEqualityConstraints(err)) {
    constants(c.getExpressionNode());
  }
  EXPECT_EQ(nullptr, err);
  delete err;
  return numbers;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The file written is the model that was read: each number is written with
// the digits that single precision gives back, so that read again it is
// the same float, bit for bit; subnormal numbers too, and a bound beyond
// the range of single precision, an infinity, is written as a number that
// is read as that infinity again.
TEST_F(SpecFile, NumbersReadBackBitForBit) {
  std::string model = example("mnl.mod");
  replace(model, "ASC_TRAIN     0       -10     10      0",
          "ASC_TRAIN 1.2345678 -16777216 3.4e38 0");
  replace(model, "ASC_CAR       0       -10     10      0",
          "ASC_CAR -1.585894e-39 -1e40 1e-45 0");
  replace(model, "B_COST        0       -10     10      0",
          "B_COST 1e-7 -1234.567 0.1 0");
  replace(model, "[Exclude]",
          "SHIFT = TRAIN_TT * 1.2345678 + 1234.567 + 1e-40\n\n"
          "[GeneralizedUtilities]\n"
          "1 B_TIME * SHIFT / 16777216 - 1e-7 * ( B_COST - 0.1 )\n"
          "3 3.4e38 * 1.2e-38 * ASC_CAR\n\n"
          "[LinearConstraints]\n"
          "1.2345678 * ASC_TRAIN - 1234.567 * B_TIME = 1e-7\n"
          "0.1 * ASC_CAR + 16777216 * B_COST <= 3.4e38\n"
          "2e-40 * ASC_TRAIN >= -1e-45\n\n"
          "[NonLinearEqualityConstraints]\n"
          "ASC_CAR * 1.2345678 - 0.1 * B_TIME ^ 2 - 1234.567 * 1e-7\n\n"
          "[Group]\nGROUP\n\n"
          "[Scale]\n2 1.2345678 0.1 16777216 0\n3 1 1 1e39 1\n\n[Exclude]");
  kestrumtest::writeFile("m.mod", model);
  read("m.mod");
  const std::vector<double> first = numbersOf(qelModelSpec::the());
  // The numbers as read: single precision of the texts.
  for (const char* text :
       {"1.2345678", "1234.567", "0.1", "16777216", "1e-7", "3.4e38"}) {
    const double read = static_cast<float>(std::strtod(text, NULL));
    EXPECT_GE(std::count(first.begin(), first.end(), read), 2) << text;
  }
  // Subnormal numbers keep their rounded value, and beyond the range of
  // single precision a number is an infinity (a constraint may have
  // changed its sign).
  for (const char* text : {"1.585894e-39", "1e40", "1e-45", "1e-40", "2e-40",
                           "1e39"}) {
    const double read = static_cast<float>(std::strtod(text, NULL));
    EXPECT_GE(std::count_if(first.begin(), first.end(),
                            [&](double x) { return std::fabs(x) == read; }),
              1)
        << text;
  }
  qelModelSpec::the()->writeSpecFile("out.mod", err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const std::string out = kestrumtest::readFile("out.mod");
  for (const char* text :
       {"\nASC_TRAIN\t1.2345678\t-16777216\t3.4e+38\t0\n",
        "\nB_COST\t1e-07\t-1234.567\t0.1\t0\n",
        "\n1.2345678*ASC_TRAIN - 1234.567*B_TIME = 1e-07\n",
        "\n0.1*ASC_CAR + 16777216*B_COST <= 3.4e+38\n", " 1234.567 ",
        "\n2\t1.2345678\t0.1\t16777216\t0\n",
        "\nASC_CAR\t-1.585894e-39\t-1e+39\t1.4013e-45\t0\n",
        "\n3\t1\t1\t1e+39\t1\n"}) {
    EXPECT_NE(std::string::npos, out.find(text)) << text << "\n---\n" << out;
  }

  qelModelSpec::resetProcessState();
  qelFileNames::the()->resetProcessState();
  read("out.mod");
  const std::vector<double> again = numbersOf(qelModelSpec::the());
  EXPECT_TRUE(sameBits(first, again));
  EXPECT_EQ(first, again);
}

// The values that an estimation leaves are doubles: written, each reads
// back as the float nearest to it, where the next run starts.
TEST_F(SpecFile, EstimatesReadBackAsTheirNearestFloats) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  read("m.mod");
  qelModelSpec* spec = qelModelSpec::the();
  const std::vector<double> estimates = {-0.567522418034, 1.0 / 3.0,
                                          -2.0e-9, 9.87654321012};
  qelVariables x(estimates.begin(), estimates.end());
  spec->setEstimatedCoefficients(&x, err);
  ASSERT_EQ(nullptr, err);
  spec->writeSpecFile("out.mod", err);
  ASSERT_EQ(nullptr, err);
  qelModelSpec::resetProcessState();
  qelFileNames::the()->resetProcessState();
  read("out.mod");
  const qelVariables start = qelModelSpec::the()->getEstimatedCoefficients(err);
  ASSERT_EQ(estimates.size(), start.size());
  for (size_t k = 0; k < estimates.size(); ++k) {
    EXPECT_EQ(static_cast<double>(static_cast<float>(estimates[k])), start[k])
        << k;
  }
}

// An entry whose text cannot be built reads "??????????" with a warning;
// the entries after it are written as usual and the caller gets no error.
TEST_F(SpecFile, BadEntryIsMarkedAndTheOthersAreWritten) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  read("m.mod");
  qelModelSpec::the()->setWeight(new qelArithBinaryPlus(NULL, NULL, NULL));
  qelModelSpec::the()->writeSpecFile("out.mod", err);
  EXPECT_EQ(nullptr, err);
  const std::string out = kestrumtest::readFile("out.mod");
  EXPECT_NE(std::string::npos, out.find("\n[Weight]\n??????????\n\n"));
  EXPECT_NE(std::string::npos, out.find("\n[AggregateWeight]\n$NONE\n"));
  EXPECT_NE(std::string::npos, out.find("\n[Choice]\nCHOICE"));
  EXPECT_NE(std::string::npos, out.find("\n3\tCar\tCAR_AV\tASC_CAR * one"));
  EXPECT_GE(connection.screen.count("Warning: "), 1);
}

TEST_F(SpecFile, FileThatCannotBeOpenedIsTheCallersError) {
  kestrumtest::writeFile("m.mod", example("mnl.mod"));
  read("m.mod");
  qelModelSpec::the()->writeSpecFile("no-such-directory/out.mod", err);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(std::string::npos,
            err->describe().find("no-such-directory/out.mod"));
}

}  // namespace

namespace {

// Every example model, written and read back, is written again the same:
// the writer covers each section that the examples use (random
// coefficients, panel data, nests, alphas, network nodes and links).
class SpecFileExamples : public SpecFile,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(SpecFileExamples, ReadBackGivesTheSameFile) {
  const std::string model = GetParam();
  kestrumtest::writeFile("m.mod", example(model + ".mod"));
  read("m.mod");
  qelModelSpec::the()->writeSpecFile("out.mod", err);
  ASSERT_EQ(nullptr, err) << err->describe();
  const std::string out = kestrumtest::readFile("out.mod");
  qelModelSpec::resetProcessState();
  qelFileNames::the()->resetProcessState();
  read("out.mod");
  qelModelSpec::the()->writeSpecFile("again.mod", err);
  ASSERT_EQ(nullptr, err) << err->describe();
  // The default mu has the lower bound 0, which a model file cannot give:
  // read back, it is raised to gevMinimumMu. An [Exclude] given as $NONE
  // is read as the constant 0, which excludes nothing either. Every other
  // line is the same.
  auto withoutMu = [](std::string text) {
    const std::string head = "// Value LowerBound UpperBound Status\n";
    const std::string::size_type at = text.find(head) + head.size();
    text.erase(at, text.find('\n', at) - at);
    const std::string zero = "\n[Exclude]\n0\n";
    const std::string::size_type z = text.find(zero);
    if (z != std::string::npos) text.replace(z, zero.size(), "\n[Exclude]\n$NONE\n");
    return text;
  };
  EXPECT_EQ(withoutMu(withoutTime(out)),
            withoutMu(withoutTime(kestrumtest::readFile("again.mod"))));
  if (model == "mixed") {
    // A random coefficient: location [ scale ], then " * " and the
    // attribute.
    EXPECT_NE(std::string::npos,
              out.find("\tASC_TRAIN * one + B_TIME [ B_TIME_S ]  * TRAIN_TT"))
        << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, SpecFileExamples,
                         ::testing::Values("mnl", "nested", "crossnested",
                                           "networkgev", "mixed", "panel"));

}  // namespace
