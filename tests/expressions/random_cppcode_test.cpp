// The C++ fragments of the random coefficients, and a compiled check that
// the fragments of the remainder, extremum and logical nodes and of a
// normal random coefficient compute what the nodes compute.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arith_support.h"
#include "arith_trees.h"
#include "qelArithAnd.h"
#include "qelArithBinaryPlus.h"
#include "qelArithConstant.h"
#include "qelArithEqual.h"
#include "qelArithGreater.h"
#include "qelArithGreaterEqual.h"
#include "qelArithLess.h"
#include "qelArithLessEqual.h"
#include "qelArithMax.h"
#include "qelArithMin.h"
#include "qelArithMod.h"
#include "qelArithMult.h"
#include "qelArithNormalRandom.h"
#include "qelArithNot.h"
#include "qelArithNotEqual.h"
#include "qelArithOr.h"
#include "qelArithUnifRandom.h"
#include "qelModelSpec.h"
#include "qelValueVariables.h"
#include "draw_support.h"
#include "random_support.h"
#include "testSupport.h"

using arithtest::FakeLeaves;
using arithtest::takeError;
using arithtest::WarningCapture;
using arithtree::bin;
using arithtree::C;
using arithtree::un;
using randomtest::beta;
using randomtest::declareBetas;

namespace {

// The generated code's read of draw attribute k of the current draw.
std::string draw(unsigned long k) {
  return "observation->getDraw(drawNumber, " + std::to_string(k) + ")";
}

// Declared in the specification by every test; A, LOC and SCALE are free.
const std::vector<randomtest::Beta> kBetas = {{"A", 0.0, false},
                                              {"LOC", 0.0, false},
                                              {"SCALE", 0.0, false},
                                              {"ZFIX0", 0.0, true},
                                              {"ZFIX05", 0.5, true},
                                              {"ZFIX2", 2.0, true},
                                              {"ZFIXLONG", 1.2345678, true},
                                              {"ZFIXM", -0.5, true}};

// A normal coefficient over the named parameters: the first is the
// location, each further one multiplies the draw of the same rank in
// `drawIds`. The terms carry the given parameter positions, or the
// specification's ids.
std::unique_ptr<qelArithNormalRandom> coefficient(
    const std::vector<std::string>& params,
    const std::vector<unsigned long>& drawIds,
    const std::vector<unsigned long>& ids = {}) {
  std::unique_ptr<qelArithNormalRandom> nr(new qelArithNormalRandom(NULL));
  for (std::size_t i = 0; i < params.size(); ++i) {
    qelUtilTerm t;
    t.beta = params[i];
    t.betaId = ids.empty() ? beta(params[i]).id : ids[i];
    t.xId = (i == 0) ? qelBadId : drawIds[i - 1];
    nr->addTermToLinearExpression(t);
  }
  return nr;
}

std::string index(const std::string& name) {
  return std::to_string(beta(name).index);
}

std::string code(qelArithNode& n) {
  qelError* err = NULL;
  std::string text = n.getCppCode(err);
  EXPECT_EQ(err, nullptr) << takeError(err);
  return text;
}

std::string dcode(qelArithNode& n, unsigned long k) {
  qelError* err = NULL;
  std::string text = n.getCppDerivativeCode(k, err);
  EXPECT_EQ(err, nullptr) << takeError(err);
  return text;
}

}  // namespace

TEST(RandomNormalCode, FixedParametersAreWrittenAsNumbers) {
  declareBetas(kBetas);
  EXPECT_EQ(code(*coefficient({}, {})), "0.0");
  EXPECT_EQ(code(*coefficient({"ZFIX0"}, {})), "0.0");
  EXPECT_EQ(code(*coefficient({"ZFIX2"}, {})), "2.0");
  EXPECT_EQ(code(*coefficient({"ZFIX05", "ZFIXM"}, {3})),
            "0.5 + -0.5 * " + draw(3));
  // A location fixed at 0 leaves a unary plus; a later term fixed at 0
  // drops out with its draw.
  EXPECT_EQ(code(*coefficient({"ZFIX0", "ZFIX0", "ZFIX2"}, {1, 4})),
            " + 2.0 * " + draw(4));
  // Fixed values keep all their digits in the generated source.
  std::string longText = code(*coefficient({"ZFIXLONG"}, {}));
  EXPECT_EQ(std::stod(longText), beta("ZFIXLONG").defaultValue);
  EXPECT_GT(longText.size(), 8u);
  // Fixed parameters have no derivative, wherever k points.
  std::unique_ptr<qelArithNormalRandom> fixed =
      coefficient({"ZFIX05", "ZFIXM"}, {0});
  for (unsigned long k : {0ul, 1ul, 2ul, 3ul, qelBadId}) {
    EXPECT_EQ(dcode(*fixed, k), "0.0");
  }
  EXPECT_EQ(dcode(*coefficient({}, {}), 0), "0.0");
}

TEST(RandomNormalCode, FreeParametersAreReadFromTheEstimationVector) {
  RANDOMTEST_DECLARE_INDEXED_BETAS(kBetas);
  const std::string loc = index("LOC");
  const std::string scale = index("SCALE");
  EXPECT_EQ(code(*coefficient({"LOC", "SCALE"}, {0})),
            " (*x)[" + loc + "] + (*x)[" + scale + "] * " + draw(0));
  EXPECT_EQ(code(*coefficient({"ZFIX05", "SCALE"}, {0})),
            "0.5 + (*x)[" + scale + "] * " + draw(0));
  EXPECT_EQ(code(*coefficient({"ZFIX0", "SCALE"}, {4})),
            " + (*x)[" + scale + "] * " + draw(4));
  EXPECT_EQ(code(*coefficient({"LOC", "ZFIX0", "ZFIXM"}, {1, 3})),
            " (*x)[" + loc + "] + -0.5 * " + draw(3));

  std::unique_ptr<qelArithNormalRandom> nr = coefficient({"LOC", "SCALE"}, {0});
  EXPECT_EQ(dcode(*nr, beta("LOC").index), "1.0");
  EXPECT_EQ(dcode(*nr, beta("SCALE").index), draw(0));
  EXPECT_EQ(dcode(*nr, beta("A").index), "0.0");
  // One parameter in two terms: the pieces are summed.
  EXPECT_EQ(dcode(*coefficient({"LOC", "LOC"}, {2}), beta("LOC").index),
            "1.0 + " + draw(2));
}

// With a mass at zero, the fragment of the value and of every
// derivative the coefficient has is 0.0 for a draw on the mass.
TEST(RandomNormalCode, MassAtZeroGuardsTheValueAndTheDerivatives) {
  RANDOMTEST_DECLARE_INDEXED_BETAS(kBetas);
  std::unique_ptr<qelArithNormalRandom> nr = coefficient({"LOC", "SCALE"}, {0});
  nr->setMassAtZeroDraw(0);
  const std::string atZero = "observation->isDrawAtZero(drawNumber, 0)";
  EXPECT_EQ(code(*nr), "(" + atZero + " ? 0.0 :  (*x)[" + index("LOC") +
                           "] + (*x)[" + index("SCALE") + "] * " + draw(0) +
                           ")");
  EXPECT_EQ(dcode(*nr, beta("LOC").index), "(" + atZero + " ? 0.0 : 1.0)");
  EXPECT_EQ(dcode(*nr, beta("SCALE").index),
            "(" + atZero + " ? 0.0 : " + draw(0) + ")");
  // Nothing to guard where the coefficient has no derivative.
  EXPECT_EQ(dcode(*nr, beta("A").index), "0.0");
}

TEST(RandomNormalCode, FailuresLeaveAnEmptyText) {
  declareBetas(kBetas);
  {
    WarningCapture warnings;
    std::unique_ptr<qelArithNormalRandom> nr =
        coefficient({"ZFIX05", "ZFIXM", "NOWHERE"}, {0, 1}, {0, 1, 2});
    qelError* err = NULL;
    EXPECT_EQ(nr->getCppCode(err), "");
    EXPECT_EQ(takeError(err), "Error: Unknown parameter NOWHERE");
    EXPECT_EQ(nr->getCppDerivativeCode(0, err), "");
    EXPECT_EQ(takeError(err), "Error: Unknown parameter NOWHERE");
    EXPECT_EQ(warnings.messages.size(), 2u);
  }
  // A fixed value that is not finite cannot be written.
  qelModelSpec::the(qelFALSE)->addBeta("ZNAN", std::nan(""), -HUGE_VAL,
                                       HUGE_VAL, qelTRUE);
  qelError* err = NULL;
  if (std::isnan(beta("ZNAN").defaultValue)) {
    EXPECT_EQ(coefficient({"ZFIX05", "ZNAN"}, {0}, {0, 1})->getCppCode(err),
              "");
    EXPECT_EQ(takeError(err),
              "Error: The fixed value of parameter ZNAN is not finite and "
              "cannot be written in C++");
  }
  // A free parameter without a position in the estimation vector.
  if (beta("LOC").index == qelBadId) {
    EXPECT_EQ(coefficient({"LOC"}, {}, {0})->getCppCode(err), "");
    EXPECT_EQ(takeError(err),
              "Error: Parameter LOC has no position in the estimation vector");
  }
  // An error handed in is reported and stops the writing; an empty
  // expression never looks at it.
  err = new qelErrMiscError("earlier");
  EXPECT_EQ(coefficient({"ZFIX05"}, {}, {0})->getCppCode(err), "");
  EXPECT_EQ(takeError(err), "Error: earlier");
  err = new qelErrMiscError("earlier");
  EXPECT_EQ(coefficient({}, {})->getCppCode(err), "0.0");
  takeError(err);
}

TEST(RandomUnifCode, RefusalStopsTheOperatorAboveIt) {
  // A minimum whose left operand is a uniform coefficient: the coefficient
  // refuses, naming itself, and only the minimum reports it; the right
  // operand is not asked.
  FakeLeaves leaves;
  qelArithUnifRandom* unif = new qelArithUnifRandom(NULL);
  unif->setLocationParameter("B");
  unif->setScaleParameter("S");
  std::unique_ptr<qelArithNode> min(
      bin<qelArithMin>(unif, leaves.make("right")));
  WarningCapture warnings;
  qelError* err = NULL;
  const std::string refused =
      "Error: The generated estimator does not write the uniform random "
      "coefficient B { S } in an expression: it takes uniform random "
      "coefficients in [Utilities] only";
  EXPECT_EQ(min->getCppCode(err), "");
  EXPECT_EQ(takeError(err), refused);
  EXPECT_TRUE(leaves.calls().empty());
  EXPECT_EQ(warnings.messages.size(), 1u);
  EXPECT_EQ(unif->getCppDerivativeCode(0, err), "");
  EXPECT_EQ(takeError(err), refused);
}

namespace {

// ZFIX05 [ ZFIXM ] with the covariance term ZFIX2, over the draws 1 and 0,
// its parameters at the positions 0, 1 and 2 of the parameter vector.
qelArithNode* fixedCoefficient() {
  return coefficient({"ZFIX05", "ZFIXM", "ZFIX2"}, {1, 0}, {0, 1, 2}).release();
}

std::string cppNumber(qelReal v) {
  std::ostringstream text;
  text.precision(17);
  text << v;
  return text.str();
}

// Compiles a program that prints the values of the given C++ expressions,
// with `xs` as the estimation vector and the draws {0.6, -1.7} as those of
// the current draw, and returns its output.
std::string compileAndRun(const std::vector<std::string>& expressions,
                          const std::vector<qelReal>& xs) {
  std::ostringstream src;
  src << "#include <cstdio>\n#include <memory>\n#include <vector>\n"
      << "#include \"qelCodeHelpers.h\"\n#include \"qelObservationData.h\"\n"
      << "int main() {\n"
      << "  std::vector<double> xv = {";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    src << (i == 0 ? "" : ", ") << cppNumber(xs[i]);
  }
  src << "};\n"
      << "  std::vector<double>* x = &xv;\n"
      // Two draws; draw attribute 0 is a panel attribute, whose draws the
      // individual holds, attribute 1 the observation's own.
      << "  std::shared_ptr<const qelDrawLayout> layout =\n"
      << "      std::make_shared<const qelDrawLayout>(\n"
      << "          2, std::vector<qelBoolean>{qelTRUE, qelFALSE}, qelFALSE, 0);\n"
      << "  qelObservationData obs(0, 0, layout);\n"
      << "  std::shared_ptr<qelPanelDraws> panel =\n"
      << "      std::make_shared<qelPanelDraws>(*layout);\n"
      << "  panel->values = {9.0, 0.6};\n"
      << "  obs.panelDraws = panel;\n"
      << "  obs.setDraw(1, 1, 9.0);\n"
      << "  obs.setDraw(2, 1, -1.7);\n"
      << "  qelObservationData* observation = &obs;\n"
      << "  unsigned long drawNumber = 2;\n"
      << "  (void)x; (void)observation; (void)drawNumber;\n";
  for (const std::string& e : expressions) {
    src << "  std::printf(\"%.17g\\n\", double(" << e << "));\n";
  }
  src << "  return 0;\n}\n";
  kestrumtest::writeFile("generated.cpp", src.str());
  if (!kestrumtest::compileAgainstLibrary("generated.cpp", "generated",
                                          "-Wall -Werror", "compile.log")) {
    ADD_FAILURE() << src.str() << kestrumtest::readFile("compile.log");
    return std::string();
  }
  if (std::system("./generated > generated.out") != 0) return std::string();
  return kestrumtest::readFile("generated.out");
}

}  // namespace

TEST(RandomNormalCode, GeneratedFragmentsComputeTheNodeValues) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "no C++ compiler to run";
  }
  const bool indexed = declareBetas(kBetas);
  qelVariables params{0.5, -0.5, 2.0};
  drawtest::PublishedDraw draws({0.6, -1.7});
  qelValueVariables::the()->setVariables(&params);
  const auto nr = fixedCoefficient;  // 0.5 - 0.5 * -1.7 + 2.0 * 0.6

  std::vector<std::unique_ptr<qelArithNode>> trees;
  // (NR >= 3) * max(NR, 7.9 % 3.2) + min(NR, -0.25) * !(NR < -5 || NR == 1)
  trees.emplace_back(bin<qelArithBinaryPlus>(
      bin<qelArithMult>(
          bin<qelArithGreaterEqual>(nr(), C(3)),
          bin<qelArithMax>(nr(), bin<qelArithMod>(C(7.9), C(3.2)))),
      bin<qelArithMult>(
          bin<qelArithMin>(nr(), C(-0.25)),
          un<qelArithNot>(bin<qelArithOr>(bin<qelArithLess>(nr(), C(-5)),
                                          bin<qelArithEqual>(nr(), C(1)))))));
  // (NR > 0 && NR != 3) + (NR <= 10) + (-7.5 % NR) + max(2 > 1, NR)
  trees.emplace_back(bin<qelArithBinaryPlus>(
      bin<qelArithBinaryPlus>(
          bin<qelArithBinaryPlus>(
              bin<qelArithAnd>(bin<qelArithGreater>(nr(), C(0)),
                               bin<qelArithNotEqual>(nr(), C(3))),
              bin<qelArithLessEqual>(nr(), C(10))),
          bin<qelArithMod>(C(-7.5), nr())),
      bin<qelArithMax>(bin<qelArithGreater>(C(2), C(1)), nr())));
  // A remainder by a value that truncates to zero is NaN, not a trap.
  trees.emplace_back(bin<qelArithMod>(C(5), C(0.3)));

  std::vector<std::string> expressions;
  std::vector<qelReal> expected;
  for (std::unique_ptr<qelArithNode>& t : trees) {
    expressions.push_back(code(*t));
    qelError* err = NULL;
    expected.push_back(t->getValue(err));
    takeError(err);
  }
  expected.back() = std::nan("");

  std::vector<qelReal> xs;
  if (indexed) {
    // With free parameters: the derivative of NR * (NR > 0) + NR with
    // respect to SCALE, for the coefficient LOC [ SCALE ] with the
    // covariance term A.
    std::vector<unsigned long> positions = {
        beta("LOC").index, beta("SCALE").index, beta("A").index};
    xs.assign(*std::max_element(positions.begin(), positions.end()) + 1, 0.0);
    xs[positions[0]] = -0.4;
    xs[positions[1]] = 1.25;
    xs[positions[2]] = 0.3;
    for (int i = 0; i < 3; ++i) params[i] = xs[positions[i]];
    auto freeCoefficient = [] {
      return coefficient({"LOC", "SCALE", "A"}, {1, 0}, {0, 1, 2}).release();
    };
    std::unique_ptr<qelArithNode> smooth(bin<qelArithBinaryPlus>(
        bin<qelArithMult>(freeCoefficient(),
                          bin<qelArithGreater>(freeCoefficient(), C(0))),
        freeCoefficient()));
    expressions.push_back(code(*smooth));
    expressions.push_back(dcode(*smooth, positions[1]));
    qelError* err = NULL;
    expected.push_back(smooth->getValue(err));
    expected.push_back(smooth->getDerivative(1, err));
    // LOC [ LOC ]: location and spread are one parameter, so both the
    // library and the generated code sum the two terms: 1 + draw 0.
    std::unique_ptr<qelArithNode> sameTwice(
        coefficient({"LOC", "LOC"}, {0}, {0, 0}).release());
    expressions.push_back(dcode(*sameTwice, positions[0]));
    expected.push_back(sameTwice->getDerivative(0, err));
    EXPECT_EQ(expected.back(), 1.0 + draws.observation.getDraw(1, 0));
    ASSERT_EQ(err, nullptr);
  }
  std::string out = compileAndRun(expressions, xs);
  qelValueVariables::the()->clearPublishedVectors();
  std::istringstream lines(out);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << out;
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(std::stod(line))) << expressions[i];
    } else {
      EXPECT_NEAR(std::stod(line), expected[i], 1e-12) << expressions[i];
    }
  }
}
