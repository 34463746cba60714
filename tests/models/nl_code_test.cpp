// The nested logit part of the generated estimator: its text, and the
// values of the compiled text against the library's own computation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gev_testHelpers.h"
#include "qelNL.h"
#include "testSupport.h"

using gevtest::Point;

namespace {

// The helpers pass the fixture's err to the generator. They use EXPECT because a function that
// returns a value cannot contain a fatal ASSERT.
class NestedLogitCode : public gevtest::GevSpec {
 protected:
  std::string generate(qelNL& nl, qelBoolean derivatives) {
    std::ostringstream out;
    nl.generateCppCode(out, derivatives, err);
    EXPECT_EQ(NULL, err) << errorText();
    return out.str();
  }
  // The declarations of the text's arrays, written once per thread.
  std::string workArrays(qelNL& nl, qelBoolean derivatives) {
    std::ostringstream out;
    nl.generateCppCodeWorkArrays(out, derivatives, err);
    EXPECT_EQ(NULL, err) << errorText();
    return out.str();
  }
  // Counts newline characters, so a last line without one would not be counted.
  static int countLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += (c == '\n');
    return n;
  }
  // Position of a free parameter in the estimation vector. A fixed parameter appears in the text
  // as a literal, hence the check on isFixed before its index is used.
  unsigned long indexOf(const qelBetaLikeParameter& p) {
    EXPECT_EQ(0, p.isFixed) << p.name;
    return p.index;
  }
};

// Mu and N1 end their numeric fields with the fixed flag 1, while N2 has 0. The text must
// therefore hold literals for the first two and a vector access for N2.
TEST_F(NestedLogitCode, TextWithoutDerivatives) {
  load("[Mu]\n1 0.5 2 1\n"
       "[NLNests]\nN1 2 1 10 1 1 2\nN2 1.5 1 10 0 3\n"
       "[Model]\n$NL\n");
  std::unique_ptr<qelNL> nl(new qelNL(err));
  ASSERT_EQ(NULL, err);
  const std::string text = generate(*nl, qelFALSE);
  // Banner 2, nests 2 + 4 per alternative, 10 per alternative, closing 2;
  // the 4 declarations are written apart, once per thread (7 with the
  // derivatives), and the text allocates nothing.
  EXPECT_EQ(2 + (2 + 4 * 2) + (2 + 4 * 1) + 10 * 3 + 2, countLines(text));
  EXPECT_EQ(std::string::npos, text.find("vector<"));
  EXPECT_EQ(4, countLines(workArrays(*nl, qelFALSE)));
  EXPECT_EQ(7, countLines(workArrays(*nl, qelTRUE)));
  // Fixed operands are real literals: the exponent is 0.5, not 0.
  EXPECT_NE(std::string::npos,
            text.find("    Bm[0] = qelGevPower(Am[0],1.0/2.0) ;\n"));
  qelBoolean found = qelFALSE;
  // The index is looked up instead of written down, so the expected text follows the numbering of
  // the specification.
  const unsigned long n2 = spec->getNlNest("N2", &found).index;
  EXPECT_NE(std::string::npos,
            text.find("\txToMum[2] = qelGevPower(expV[2],(*x)[" +
                      std::to_string(n2) + "]) ;\n"));
  EXPECT_NE(std::string::npos,
            text.find("    qelReal num = 1.0 * Bm[1] * xToMum[2] ;\n"));
  EXPECT_EQ(std::string::npos, text.find("secondDeriv"));
  // Position 0: nothing is written ahead of the banner.
  EXPECT_EQ(0u, text.find("  ///////////////////////////////////////\n"
                          "  // Code generated in qelNL\n"));
}

// The compiled fragment computes what qelNL::compute computes.
TEST_F(NestedLogitCode, CompiledTextGivesTheLibraryValues) {
  // Without a working compiler the test is skipped, not failed.
  if (!kestrumtest::compilerAvailable()) {
    GTEST_SKIP() << "the compiler " << KESTRUM_CXX_COMPILER << " cannot be run";
  }
  // All three parameters are free, so each derivative block is exercised. N1 lists its
  // alternatives as 2 1, out of ascending order.
  load("[Mu]\n1 0.5 2 0\n"
       "[NLNests]\nN1 1.5 1 10 0 2 1\nN2 2 1 10 0 3\n"
       "[Model]\n$NL\n");
  std::unique_ptr<qelNL> nl(new qelNL(err));
  ASSERT_EQ(NULL, err);
  // The declarations must come first, since the statements after them use the arrays.
  const std::string fragment =
      workArrays(*nl, qelTRUE) + generate(*nl, qelTRUE);

  Point p;
  // These values differ from the starting values in the specification (mu 0.9 against 1, N1 1.7
  // against 1.5, N2 2.3 against 2), so text that used a starting value as a literal would give
  // other results.
  p.x = {0.4, 1.0, 0.7};
  p.param = {1.7, 2.3};
  p.mu = 0.9;
  p.available = {1, 1, 1};
  // The library's derivatives are kept by this call and read by the queries below, so it has to
  // come first.
  nl->compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
  ASSERT_EQ(NULL, err);

  // The estimation vector as the generated estimator reads it.
  qelBoolean found = qelFALSE;
  // Sized by the number of free parameters; at() throws if an index falls outside it.
  std::vector<double> estimates(spec->getNbrNonFixedParameters(), 0.0);
  estimates.at(indexOf(spec->getMu(err))) = p.mu;
  estimates.at(indexOf(spec->getNlNest("N1", &found))) = p.param[0];
  estimates.at(indexOf(spec->getNlNest("N2", &found))) = p.param[1];

  std::ostringstream src;
  // Seventeen significant digits carry a double through text unchanged. The default of six would
  // swamp the 1e-12 comparison.
  src.precision(17);
  // The program around the fragment supplies the names it is given to read: observation, x and
  // expV.
  src << "#include <cmath>\n#include <cstdio>\n#include <vector>\n"
         "#include \"qelGevPower.h\"\nusing namespace std;\n"
         "struct Observation { vector<short> availability; };\n"
         "int main() {\n"
         "  Observation obs;\n  obs.availability = {1, 1, 1};\n"
         "  Observation* observation = &obs;\n"
         "  vector<qelReal> estimates = {";
  for (unsigned long k = 0; k < estimates.size(); ++k) {
    src << (k ? ", " : "") << estimates[k];
  }
  src << "};\n  vector<qelReal>* x = &estimates;\n"
         "  vector<qelReal> expV = {"
      << p.x[0] << ", " << p.x[1] << ", " << p.x[2] << "};\n"
      << fragment
      << "  for (int i = 0; i < 3; ++i) {\n"
         "    printf(\"%.17g %.17g\\n\", firstDeriv_xi[i], muDerivative[i]);\n"
         "    for (int j = 0; j < 3; ++j) printf(\"%.17g\\n\", "
         "secondDeriv_xi_xj[i][j]);\n"
         "    for (int k = 0; k < 2; ++k) printf(\"%.17g\\n\", "
         "secondDeriv_xi_param[i][k]);\n"
         "  }\n  return 0;\n}\n";
  kestrumtest::writeFile("nlcode.cpp", src.str());
  ASSERT_TRUE(kestrumtest::compileAgainstLibrary("nlcode.cpp", "nlcode", "",
                                                 "nlcode.log"))
      << kestrumtest::readFile("nlcode.log");
  ASSERT_EQ(0, std::system("./nlcode > nlcode.out"));
  // The reads must follow the order of the printf calls: for each i, G_i and G_i,mu, then three
  // G_ij, then two G_i,k, which makes 3 * 7 = 21 numbers.
  std::istringstream values(kestrumtest::readFile("nlcode.out"));
  for (unsigned long i = 0; i < 3; ++i) {
    double gi = 0.0, gimu = 0.0;
    values >> gi >> gimu;
    // The absolute part leaves some room when the expected value is 0, where a relative tolerance
    // alone would allow none.
    auto near = [](double expected) { return 1e-12 * std::fabs(expected) + 1e-14; };
    const double libGi =
        nl->getDerivative_xi(i, &p.x, &p.param, &p.mu, p.available, err);
    EXPECT_NEAR(libGi, gi, near(libGi)) << i;
    const double libMu = nl->getSecondDerivative_xi_mu(i, &p.x, &p.param,
                                                       &p.mu, p.available, err);
    EXPECT_NEAR(libMu, gimu, near(libMu)) << i;
    for (unsigned long j = 0; j < 3; ++j) {
      double gij = 0.0;
      values >> gij;
      const double lib = nl->getSecondDerivative_xi_xj(
          i, j, &p.x, &p.param, &p.mu, p.available, err);
      EXPECT_NEAR(lib, gij, near(lib)) << i << " " << j;
    }
    for (unsigned long k = 0; k < 2; ++k) {
      double gik = 0.0;
      values >> gik;
      const double lib = nl->getSecondDerivative_param(
          i, k, &p.x, &p.param, &p.mu, p.available, err);
      EXPECT_NEAR(lib, gik, near(lib)) << i << " " << k;
    }
  }
  // The variables start at 0, so a number absent from the output could match an expected 0. The
  // state of the stream reveals such a short read.
  EXPECT_TRUE(static_cast<bool>(values));
  EXPECT_EQ(NULL, err);
}

}  // namespace
