// The generic block of one observation's utilities around a writer that
// fails: the block stops right where the failure happened.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "qelErrMiscError.h"
#include "qelError.h"
#include "utility_testSupport.h"

namespace {

// Writes "u<alt>" and "d<alt>_<k>"; fails on the value of `failValue` or the
// derivative (`failAlt`, `failK`).
class Writer : public qelUtility {
 public:
  // The tests here compare generated text and never ask this class for a number, so a constant is
  // enough for the numeric overrides.
  qelReal computeFunction(unsigned long, unsigned long, unsigned long,
                          qelVariables*,
                          qelObservationData::qelAttributeBlock*,
                          qelError*&) override {
    return 0.0;
  }
  qelVariables* computeBetaDerivative(
      unsigned long, unsigned long, unsigned long, qelVariables*,
      qelObservationData::qelAttributeBlock*, qelVariables* d,
      qelError*&) override {
    return d;
  }
  qelVariables computeCharDerivative(
      unsigned long, unsigned long, unsigned long, qelVariables*,
      qelObservationData::qelAttributeBlock*, qelError*&) override {
    return qelVariables();
  }
  qelString getName() const override { return "writer"; }
  // Selects the form that genericCppWeightedDerivatives writes: one sum per parameter when true,
  // one block per alternative when false. WeightedDerivatives switches the field between two calls
  // on the same object.
  qelBoolean isLinearUtilitiesSection() const override { return linear; }
  // The text goes out before the error is set, so what a failing alternative wrote stays in the
  // stream. StopsWhereAWriterFails relies on this to see exactly how far the block got.
  void generateCppCode(std::ostream& out, unsigned long alt,
                       qelError*& err) override {
    out << "u" << alt;
    if (alt == failValue) err = new qelErrMiscError("value");
  }
  // The derivative of a zeroAlt alternative must be exactly the text 0.0, because that text is
  // what makes the weighted derivatives leave a term out. The failure check is independent of this
  // choice.
  void generateCppDerivativeCode(std::ostream& out, unsigned long alt,
                                 unsigned long k, qelError*& err) override {
    if (alt == zeroAlt) {
      out << "0.0";
    } else {
      out << "d" << alt << "_" << k;
    }
    if (alt == failAlt && k == failK) err = new qelErrMiscError("derivative");
  }
  qelBoolean linear = qelTRUE;
  // qelBadId matches none of the indices 0 to 2 used here, so nothing is zero and nothing fails
  // until a test sets one of these fields.
  unsigned long zeroAlt = qelBadId;
  unsigned long failValue = qelBadId;
  unsigned long failAlt = qelBadId;
  unsigned long failK = qelBadId;
};

// Three alternatives and three free coefficients give every test the same loop bounds. Only the
// third utility in the model text uses coefficients, but Writer ignores the terms and writes a
// derivative for whichever pair it is asked about.
class GenericCode : public utiltest::UtilitySpec {
 protected:
  void SetUp() override {
    utiltest::UtilitySpec::SetUp();
    // A fatal assertion inside read() only leaves read() itself; the wrapper makes SetUp stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(read(
        "[Choice] CHOICE\n[Beta]\nB1 0 -1 1 0\nB2 0 -1 1 0\nB3 0 -1 1 0\n"
        "[Utilities]\n1 A AV $NONE\n2 B AV $NONE\n3 C AV B1 * X + B2 * X + "
        "B3 * X\n[Model]\n$MNL\n",
        {"CHOICE", "AV", "X"}));
    // The expected texts contain these counts literally, as in "j < 3" and DV[2 ], so a model read
    // differently is reported here first.
    ASSERT_EQ(3u, spec->getNbrAlternatives());
    ASSERT_EQ(3u, spec->getNbrNonFixedParameters());
  }
};

// The size test must come first: with a text of 3 characters and an end of 5, the unsigned 3 - 5
// would wrap and compare() would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

TEST_F(GenericCode, CompleteBlockOfEveryAlternative) {
  Writer w;
  std::ostringstream out;
  w.genericCppCode(out, qelTRUE, err);
  ASSERT_EQ(NULL, err);
  const std::string text = out.str();
  // The starting maximum is the lowest double, read back exactly; the
  // arrays are the thread's, declared elsewhere.
  const std::string head = "  qelReal maxUtility = ";
  ASSERT_EQ(0u, text.find(head));
  // strtod starts right behind the head and stops at the first character that cannot belong to a
  // number, so the rest of the block does not disturb the comparison.
  EXPECT_EQ(-qelMaxReal, std::strtod(text.c_str() + head.size(), NULL));
  EXPECT_EQ(std::string::npos, text.find("vector<"));
  // The table is indexed by parameter first and alternative second, while Writer names the
  // alternative first: DV[2 ][1] receives d1_2. The maximum is updated only after the finiteness
  // check and inside the availability test.
  EXPECT_NE(std::string::npos,
            text.find("    // Alternative 1\n"
                      "    if (observation->availability[1]) {\n"
                      "  V[1] = u1 ;\n"
                      "    if (!std::isfinite(V[1])) {\n"
                      "      (*success) = qelFALSE ;\n"
                      "      return NULL ;\n"
                      "    }\n"
                      "      DV[0 ][1] = d1_0;\n"
                      "      DV[1 ][1] = d1_1;\n"
                      "      DV[2 ][1] = d1_2;\n"
                      "    maxUtility = std::max(maxUtility, V[1]) ;\n"
                      "    } //if (individual->availability[1])\n"));
  // The shift by the maximum closes the block, since it needs the maximum over all available
  // alternatives.
  EXPECT_TRUE(endsWith(text,
                       "  for (unsigned long j = 0 ; j < 3 ; ++j) {\n"
                       "    if (observation->availability[j]) {\n"
                       "      V[j] -= maxUtility;\n"
                       "  } //if (observation->availability[j]  \n"
                       "  } //for ( j = 0 ; j < 3 ; ++j) \n"));
}

TEST_F(GenericCode, StopsWhereAWriterFails) {
  Writer value;
  value.failValue = 1;
  std::ostringstream a;
  value.genericCppCode(a, qelFALSE, err);
  EXPECT_EQ("Error: value", errorText());
  // The missing " ;" after u1 is the point: the block ends on the writer's last character.
  // Alternative 0 was written completely before it.
  EXPECT_TRUE(endsWith(a.str(),
                       "    // Alternative 1\n"
                       "    if (observation->availability[1]) {\n"
                       "  V[1] = u1"));
  // Both halves share the fixture's err, so the first error has to go before the second writer
  // runs.
  clearError();
  Writer derivative;
  derivative.failAlt = 0;
  derivative.failK = 0;
  std::ostringstream b;
  derivative.genericCppCode(b, qelTRUE, err);
  EXPECT_EQ("Error: derivative", errorText());
  // For a derivative the statement is still closed with ";" before the block stops, but the line
  // for DV[1 ][0] no longer follows.
  EXPECT_TRUE(endsWith(b.str(),
                       "  V[0] = u0 ;\n"
                       "    if (!std::isfinite(V[0])) {\n"
                       "      (*success) = qelFALSE ;\n"
                       "      return NULL ;\n"
                       "    }\n"
                       "      DV[0 ][0] = d0_0;\n"));
}

// A utility that cannot tell its terms apart has no part without draws:
// its whole text is written for every draw.
TEST_F(GenericCode, NoFixedPartsWithoutSeparateTerms) {
  Writer w;
  EXPECT_EQ(qelFALSE, w.hasCppFixedParts(err));
  std::ostringstream fixed;
  w.genericCppFixedCode(fixed, "t * 3 + ", err);
  EXPECT_EQ("", fixed.str());
  std::ostringstream perDraw;
  const qelString row = "t * 3 + ";
  // Even when a row prefix is passed, the text for each draw holds the whole utility u2 and refers
  // to no fixedUtility.
  w.genericCppCode(perDraw, qelFALSE, &row, err);
  ASSERT_EQ(NULL, err);
  EXPECT_NE(std::string::npos, perDraw.str().find("  V[2] = u2 ;\n"));
  EXPECT_EQ(std::string::npos, perDraw.str().find("fixedUtility"));
}

// The weighted derivatives leave out the derivatives written as 0.0: one
// sum per parameter for a linear utility (the weights of unavailable
// alternatives are 0.0), one block per available alternative otherwise.
TEST_F(GenericCode, WeightedDerivatives) {
  Writer w;
  // Every derivative of alternative 0 is now 0.0, so derivativeWeight0 appears in none of the sums
  // below.
  w.zeroAlt = 0;
  std::ostringstream linear;
  w.genericCppWeightedDerivatives(linear, "g", err);
  ASSERT_EQ(NULL, err);
  EXPECT_EQ(
      "    g[0] +=\n"
      "      derivativeWeight1 * (d1_0) +\n"
      "      derivativeWeight2 * (d2_0) ;\n"
      "    g[1] +=\n"
      "      derivativeWeight1 * (d1_1) +\n"
      "      derivativeWeight2 * (d2_1) ;\n"
      "    g[2] +=\n"
      "      derivativeWeight1 * (d1_2) +\n"
      "      derivativeWeight2 * (d2_2) ;\n",
      linear.str());
  w.linear = qelFALSE;
  std::ostringstream general;
  w.genericCppWeightedDerivatives(general, "g", err);
  ASSERT_EQ(NULL, err);
  const std::string text = general.str();
  // The block of alternative 0 is still opened and closed although all its derivatives were left
  // out.
  EXPECT_NE(std::string::npos,
            text.find("    if (observation->availability[0]) {\n"
                      "    } //if (observation->availability[0])\n"));
  EXPECT_NE(std::string::npos,
            text.find("    if (observation->availability[2]) {\n"
                      "      g[0] += derivativeWeight2 * (d2_0) ;\n"
                      "      g[1] += derivativeWeight2 * (d2_1) ;\n"
                      "      g[2] += derivativeWeight2 * (d2_2) ;\n"));
}
