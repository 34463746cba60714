// The generated block of one observation's utilities, compiled into a small
// program against the library, gives the library's utilities and
// derivatives: linear terms with a fixed coefficient of nine significant
// digits and a random coefficient with a mass at zero, plus generalized
// utilities.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qelCppLiteral.h"
#include "qelError.h"
#include "testSupport.h"
#include "utility_testSupport.h"

namespace {

// The terms are spread so that the alternatives differ in kind: A has fixed, free and random
// linear terms plus a generalized part, B has only the random term, and C has a linear and a
// generalized part. B_TIME also stands without its spread in C. The mass at zero is declared under
// the joined name B_TIME_B_TIME_S.
const char* const model =
    "[Choice] CHOICE\n"
    "[Beta]\n"
    "ASC 0.3 -10 10 0\n"
    "B_FIX 1.23456789 -10 10 1\n"
    "B_TIME -0.7 -10 10 0\n"
    "B_TIME_S 0.4 -10 10 0\n"
    "B_X 0.9 -10 10 0\n"
    "LAMBDA 0.8 -10 10 0\n"
    "[Utilities]\n"
    "1 A AV1 ASC * ONE + B_TIME [ B_TIME_S ] * TIME + B_FIX * COST\n"
    "2 B AV2 B_TIME [ B_TIME_S ] * TIME\n"
    "3 C AV3 B_X * X\n"
    "[GeneralizedUtilities]\n"
    "1 B_X * log( X ) + B_FIX * X ^ 2\n"
    "3 B_TIME * ( TIME ^ LAMBDA - 1 ) / LAMBDA\n"
    "[Expressions]\nONE = 1\n"
    "[MassAtZero]\nB_TIME_B_TIME_S 0.3\n"
    "[Model]\n$MNL\n";

class GeneratedUtilities : public utiltest::UtilitySpec {};

}  // namespace

// Expected and printed numbers are matched by position only, so the library loop and the printf
// loops below must keep the same order. With three alternatives and five free coefficients, a draw
// gives 3 + 15 + 3 + 5 = 26 numbers, hence 52 for the two draws.
TEST_F(GeneratedUtilities, BlockGivesTheLibraryValues) {
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER
                 << " cannot be run";
  }
  ASSERT_NO_FATAL_FAILURE(read(model, {"CHOICE", "AV1", "AV2", "AV3", "TIME",
                                       "COST", "X"}));
  std::unique_ptr<qelUtility> u = fullUtility();
  ASSERT_NE(nullptr, u.get());
  // Draw 2 falls on the mass at zero.
  qelObservationData obs =
      observation(4, {{"TIME", 1.7}, {"COST", 2.3}, {"X", 3.1}},
                  {{0.35}, {-0.8}});
  // Draw numbers start at 1 here. The value -0.8 is read back and stored again unchanged, only to
  // set the flag that observation() does not set.
  obs.setDraw(2, 0, obs.getDraw(2, 0), qelTRUE);
  for (auto& a : obs.availability) a = qelTRUE;
  const unsigned long nAlt = spec->getNbrAlternatives();
  const unsigned long nFree = spec->getNbrNonFixedParameters();
  qelVariables b = coefficients({});
  std::vector<double> x(nFree, 0.0);
  // The library's vectors go by coefficient id, while the generated code's x, DV and gradient go
  // by the index among the free coefficients. This table leads from index back to id; B_FIX has an
  // id but no entry here.
  std::vector<unsigned long> idOfIndex(nFree, qelBadId);
  for (const char* name : {"ASC", "B_TIME", "B_TIME_S", "B_X", "LAMBDA"}) {
    qelBetaLikeParameter p = beta(name);
    ASSERT_LT(p.index, nFree) << name;
    x[p.index] = b[p.id];
    idOfIndex[p.index] = p.id;
  }
  // The nearest float to 1.23456789 is about 9e-9 away, far more than the final tolerance, so
  // generated code that took the decimal text instead of the stored value would be noticed.
  ASSERT_NE(beta("B_FIX").defaultValue, 1.23456789);  // single precision

  // Library values: per draw, each utility then each derivative; then the
  // utilities again (from their stored parts without draws) and the
  // derivatives weighted by `weights`, summed over the alternatives.
  const std::vector<double> weights = {0.5, -0.25, 1.5};
  // The same three weights are written as derivativeWeight0 to derivativeWeight2 in the program
  // below; change both together.
  ASSERT_EQ(weights.size(), nAlt);
  std::vector<double> expected;
  for (unsigned long r = 0; r < 2; ++r) {
    select(obs, r);
    std::vector<double> utilities, weighted(nFree, 0.0);
    for (unsigned long j = 0; j < nAlt; ++j) {
      utilities.push_back(
          u->computeFunction(obs.id, r + 1, j, &b, &obs.attributes, err));
    }
    expected.insert(expected.end(), utilities.begin(), utilities.end());
    for (unsigned long j = 0; j < nAlt; ++j) {
      qelVariables d(b.size(), 0.0);
      u->computeBetaDerivative(obs.id, r + 1, j, &b, &obs.attributes, &d, err);
      for (unsigned long k = 0; k < nFree; ++k) {
        expected.push_back(d[idOfIndex[k]]);
        // For each coefficient k this builds 0.5 d0 - 0.25 d1 + 1.5 d2, where dj is the derivative
        // of utility j.
        weighted[k] += weights[j] * d[idOfIndex[k]];
      }
    }
    expected.insert(expected.end(), utilities.begin(), utilities.end());
    expected.insert(expected.end(), weighted.begin(), weighted.end());
  }
  ASSERT_EQ(NULL, err) << errorText();
  qelValueVariables::the()->clearPublishedVectors();

  // The first stream holds the block that gives V and DV directly. The fixed, fromFixed and
  // weighted streams form a second block, which stores the parts without draws, completes V from
  // them and adds up the gradient.
  std::ostringstream block, arrays, fixed, fromFixed, weighted;
  u->genericCppCode(block, qelTRUE, err);
  ASSERT_EQ(NULL, err) << errorText();
  u->genericCppWorkArrays(arrays, qelTRUE, "1");
  // The linear terms without draws of A and C are stored apart.
  EXPECT_EQ(qelTRUE, u->hasCppFixedParts(err));
  u->genericCppFixedCode(fixed, "", err);
  const qelString row;
  u->genericCppCode(fromFixed, qelFALSE, &row, err);
  u->genericCppWeightedDerivatives(weighted, "gradient", err);
  ASSERT_EQ(NULL, err) << errorText();
  // Equal numbers alone would not show that the stored part is used, so the text itself is
  // searched for its use in A.
  EXPECT_NE(std::string::npos, fromFixed.str().find("V[0] = fixedUtility[0]"));

  std::ostringstream source;
  source << "#include <cstdio>\n#include <vector>\n"
         << "#include \"qelCodeHelpers.h\"\n"
         << "#include \"qelObservationData.h\"\n"
         << "using namespace std;\n"
         << "int main() {\n"
         << "  qelObservationData data(" << nAlt << ", "
         << obs.attributes.size() << ", 1, 0, 2);\n";
  // Every slot is copied, including those after the used attributes, where observation() put the
  // kept parts and factors.
  for (std::size_t i = 0; i < obs.attributes.size(); ++i) {
    source << "  data.attributes[" << i
           << "].value = " << qelCppLiteral(obs.attributes[i].value) << ";\n";
  }
  source << "  data.availability.assign(" << nAlt << ", 1);\n"
         << "  data.setDraw(1, 0, " << qelCppLiteral(obs.getDraw(1, 0))
         << ", 0);\n"
         << "  data.setDraw(2, 0, " << qelCppLiteral(obs.getDraw(2, 0))
         << ", 1);\n"
         << "  qelObservationData* observation = &data;\n"
         << "  std::vector<double> point = {";
  for (std::size_t k = 0; k < x.size(); ++k) {
    source << (k ? ", " : "") << qelCppLiteral(x[k]);
  }
  // The names declared here are those the generated text refers to. Each block has its own braces
  // because both declare V. The printed V has maxUtility added back to undo the shift, and DV is
  // indexed by coefficient first, though it is printed alternative by alternative. With %.17g a
  // double survives the trip through text.
  source << "};\n  std::vector<double>* x = &point;\n"
         << "  std::vector<double> gradient(" << nFree << ");\n"
         << "  std::vector<double>* grad = &gradient;\n"
         << "  qelBoolean succeeded = qelTRUE;\n"
         << "  qelBoolean* success = &succeeded;\n"
         << "  // The blocks end the item where a utility is not finite.\n"
         << "  auto items = [&]() -> void* {\n"
         << arrays.str()
         << "  for (unsigned long drawNumber = 1; drawNumber <= 2; "
            "++drawNumber) {\n"
         << "  {\n"
         << block.str()
         << "    for (unsigned long j = 0; j < " << nAlt << "; ++j)\n"
         << "      printf(\"%.17g\\n\", V[j] + maxUtility);\n"
         << "    for (unsigned long j = 0; j < " << nAlt << "; ++j)\n"
         << "      for (unsigned long k = 0; k < " << nFree << "; ++k)\n"
         << "        printf(\"%.17g\\n\", DV[k][j]);\n"
         << "  }\n  {\n"
         << fixed.str() << fromFixed.str()
         << "    for (unsigned long j = 0; j < " << nAlt << "; ++j)\n"
         << "      printf(\"%.17g\\n\", V[j] + maxUtility);\n"
         << "    qelReal derivativeWeight0 = 0.5, derivativeWeight1 = -0.25,\n"
         << "      derivativeWeight2 = 1.5;\n"
         << "    gradient.assign(" << nFree << ", 0.0);\n"
         << weighted.str()
         << "    for (unsigned long k = 0; k < " << nFree << "; ++k)\n"
         << "      printf(\"%.17g\\n\", gradient[k]);\n"
         << "  }\n"
         << "  }\n  return NULL;\n  };\n  items();\n"
         << "  if (!succeeded) printf(\"failed\\n\");\n  return 0;\n}\n";
  kestrumtest::writeFile("utilities.cpp", source.str());
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary("utilities.cpp", "utilities",
                                                 "", "build.txt"))
      << source.str() << kestrumtest::readFile("build.txt");
  ASSERT_EQ(0, std::system("./utilities > output.txt"));
  if (std::getenv("SHOW_BLOCK")) std::cout << block.str();
  std::istringstream output(kestrumtest::readFile("output.txt"));
  // If the program ends its item early, the numbers run out or the word "failed" comes next, and
  // the extraction stops the test at that position. Positions 0 to 25 belong to draw 1 and 26 to
  // 51 to draw 2.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    double computed = 0.0;
    ASSERT_TRUE(static_cast<bool>(output >> computed)) << i;
    // The tolerance is absolute near zero and relative for large values: 1e-13 at 0, 1e-12 at 9.
    EXPECT_NEAR(expected[i], computed, 1e-13 * (1 + std::fabs(expected[i])))
        << i << "\n"
        << block.str();
  }
}
