// The linear utility: the kept fixed part and what invalidates it, the
// mass at zero, missing values, derivative accumulation, errors, C++ texts
// and the debug listing.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "qelCppLiteral.h"
#include "qelDrawLayout.h"
#include "qelErrNumerical.h"
#include "qelError.h"
#include "qelFileNames.h"
#include "qelLinearUtility.h"
#include "utility_testSupport.h"

namespace {

const std::vector<std::string> columns = {"CHOICE", "AV1", "AV2",
                                          "TIME",   "COST", "X"};

// Alternative 1 (index 0): a plain term and a random coefficient with a
// mass at zero, whose location and spread terms depend on the draw.
// Alternative 2 (index 1): two terms on one coefficient.
const std::string coefficientsAndUtilities =
    "[Choice] CHOICE\n"
    "[Beta]\n"
    "B_COST -1.1 -10 10 0\n"
    "B_TIME -0.7 -10 10 0\n"
    "B_TIME_S 0.4 -10 10 0\n"
    "B_X 0.9 -10 10 0\n"
    "[Utilities]\n"
    "1 A AV1 B_COST * COST + B_TIME [ B_TIME_S ] * TIME\n"
    "2 B AV2 B_X * X + B_X * COST\n";
const std::string model = coefficientsAndUtilities +
                          "[MassAtZero]\nB_TIME_B_TIME_S 0.3\n"
                          "[Model]\n$MNL\n";

class LinearUtility : public utiltest::UtilitySpec {
 protected:
  void SetUp() override {
    utiltest::UtilitySpec::SetUp();
    ASSERT_NO_FATAL_FAILURE(read(model, columns));
    utility.reset(new qelLinearUtility(qelTRUE));
    b = coefficients({});
    obs = observation(5, {{"TIME", 1.7}, {"COST", 2.3}, {"X", 3.1}},
                      {{0.35}, {-0.8}, {1.2}, {0.1}});
  }

  // Alternative 0 by hand, at the coefficients of `c`.
  double byHand(const qelVariables& c, double cost, double draw) {
    return c[beta("B_COST").id] * cost + c[beta("B_TIME").id] * 1.7 +
           c[beta("B_TIME_S").id] * 1.7 * draw;
  }

  double value(unsigned long draw, qelVariables* c, unsigned long alt = 0,
               unsigned long id = 5) {
    select(obs, draw - 1);
    return utility->computeFunction(id, draw, alt, c, &obs.attributes, err);
  }

  std::unique_ptr<qelLinearUtility> utility;
  qelVariables b;
  qelObservationData obs;
};

}  // namespace

TEST_F(LinearUtility, NameAndLinearity) {
  EXPECT_EQ("Linear-in-parameters", utility->getName());
  EXPECT_EQ(qelTRUE, utility->isLinearUtilitiesSection());
}

TEST_F(LinearUtility, ValueByHand) {
  EXPECT_NEAR(byHand(b, 2.3, 0.35), value(1, &b), 1e-12);
  EXPECT_NEAR(b[beta("B_X").id] * (3.1 + 2.3), value(1, &b, 1), 1e-12);
  EXPECT_EQ(NULL, err);
}

// Every draw after the first of one observation reuses the fixed part: a
// change of a fixed-part attribute between draws is not seen until the
// next evaluation starts again at draw 1.
TEST_F(LinearUtility, EveryLaterDrawOfAnObservationUsesTheKeptPart) {
  const double draws[] = {0.35, -0.8, 1.2, 0.1};
  EXPECT_NEAR(byHand(b, 2.3, draws[0]), value(1, &b), 1e-12);
  obs.attributes[attrId("COST")].value = 100.0;
  for (unsigned long r = 2; r <= 4; ++r) {
    EXPECT_NEAR(byHand(b, 2.3, draws[r - 1]), value(r, &b), 1e-12) << r;
  }
  EXPECT_NEAR(byHand(b, 100.0, draws[0]), value(1, &b), 1e-12);
  // The same draw twice is a new evaluation.
  obs.attributes[attrId("COST")].value = 50.0;
  EXPECT_NEAR(byHand(b, 50.0, draws[0]), value(1, &b), 1e-12);
}

// A kept fixed part is never served for other coefficient values or for
// another observation, whichever way the values changed.
TEST_F(LinearUtility, StaleFixedPartIsNeverServed) {
  struct Writer {
    const char* name;
    std::function<void()> write;
  } writers[] = {
      {"estimation vector",
       [this]() {
         qelVariables x = spec->getEstimatedCoefficients(err);
         x[beta("B_COST").index] = 2.5;
         spec->setEstimatedCoefficients(&x, err);
       }},
      {"writable value vector",
       [this]() { (*spec->getPtrBetaParameters())[beta("B_COST").id] = 2.5; }},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    spec->copyParametersValue(err);
    ASSERT_EQ(NULL, err);
    qelVariables* values = spec->getPtrBetaParameters();
    const double first = value(1, values);
    EXPECT_NEAR(byHand(*values, 2.3, 0.35), first, 1e-12);
    w.write();
    ASSERT_EQ(NULL, err) << errorText();
    ASSERT_EQ(2.5, (*values)[beta("B_COST").id]);
    EXPECT_NEAR(byHand(*values, 2.3, -0.8), value(2, values), 1e-12);
  }
  // Another observation, and another coefficient vector, at the next draw.
  qelVariables other = coefficients({{"B_COST", -3.0}});
  value(1, &b);
  EXPECT_NEAR(byHand(other, 2.3, -0.8), value(2, &other), 1e-12);
  value(1, &b, 0, 5);
  obs.attributes[attrId("COST")].value = 7.0;
  EXPECT_NEAR(byHand(b, 7.0, -0.8), value(2, &b, 0, 6), 1e-12);
}

// Draws 1 and 2 of one observation for two alternatives taken in turn:
// each alternative keeps its own part.
TEST_F(LinearUtility, AlternativesKeepTheirOwnPart) {
  const double a0 = value(1, &b, 0);
  const double a1 = value(1, &b, 1);
  EXPECT_NEAR(byHand(b, 2.3, -0.8), value(2, &b, 0), 1e-12);
  EXPECT_EQ(a1, value(2, &b, 1));
  EXPECT_NE(a0, value(2, &b, 0));
}

// A draw that fell on the mass at zero of a coefficient makes the whole
// coefficient zero, location included, in the value and the derivatives
// alike; at the next draw it counts again although the fixed part is kept.
TEST_F(LinearUtility, DrawOnTheMassAtZeroDropsTheCoefficient) {
  value(1, &b);
  obs.setDraw(2, 0, obs.getDraw(2, 0), qelTRUE);
  EXPECT_NEAR(b[beta("B_COST").id] * 2.3, value(2, &b), 1e-12);
  qelVariables d(b.size(), 0.0);
  utility->computeBetaDerivative(5, 2, 0, &b, &obs.attributes, &d, err);
  EXPECT_EQ(0.0, d[beta("B_TIME_S").id]);
  EXPECT_EQ(0.0, d[beta("B_TIME").id]);
  EXPECT_EQ(2.3, d[beta("B_COST").id]);
  EXPECT_NEAR(byHand(b, 2.3, 1.2), value(3, &b), 1e-12);
  // The draw value itself plays no part: a draw of exactly -1.0 that is
  // not flagged counts as any other draw.
  obs.setDraw(4, 0, -1.0);
  EXPECT_NEAR(byHand(b, 2.3, -1.0), value(4, &b), 1e-12);
  EXPECT_EQ(NULL, err) << errorText();
}

TEST_F(LinearUtility, MissingValueFailsTheCallAndKeepsNothing) {
  obs.attributes[attrId("COST")].value = 99999.0;
  EXPECT_EQ(0.0, value(1, &b));
  EXPECT_EQ(
      "Error: Missing value used in the computation of utility function for "
      "B_COST: COST is the missing value 99999 in the utility of alternative "
      "1",
      errorText());
  clearError();
  // Nothing was kept: the next draw walks the corrected attribute.
  obs.attributes[attrId("COST")].value = 2.3;
  EXPECT_NEAR(byHand(b, 2.3, -0.8), value(2, &b), 1e-12);
}

TEST_F(LinearUtility, NonFiniteValueIsANumericalFailure) {
  qelVariables huge = coefficients({{"B_COST", 1e308}, {"B_TIME", 1e308}});
  obs.attributes[attrId("COST")].value = 10.0;
  EXPECT_EQ(0.0, value(1, &huge));
  ASSERT_NE(nullptr, err);
  EXPECT_NE(nullptr, dynamic_cast<qelErrNumerical*>(err));
}

// Derivatives add into the caller's vector: positions of other
// coefficients keep what they held, two terms on one coefficient add up.
TEST_F(LinearUtility, DerivativesAddIntoTheCallersVector) {
  select(obs, 0);
  qelVariables d(b.size(), 7.0);
  for (double& v : d) v = 0.0;
  d[beta("B_COST").id] = 7.0;
  utility->computeBetaDerivative(5, 1, 1, &b, &obs.attributes, &d, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(7.0, d[beta("B_COST").id]);
  EXPECT_EQ(3.1 + 2.3, d[beta("B_X").id]);
  EXPECT_EQ(0.0, d[beta("B_TIME").id]);
  // A derivative call between two draws leaves the kept part alone.
  const double first = value(1, &b);
  obs.attributes[attrId("COST")].value = 100.0;
  utility->computeBetaDerivative(5, 1, 0, &b, &obs.attributes, &d, err);
  EXPECT_NEAR(first - b[beta("B_TIME_S").id] * 1.7 * 0.35 +
                  b[beta("B_TIME_S").id] * 1.7 * -0.8,
              value(2, &b), 1e-12);
}

// The whole-draw calls of the logit model give what the per-alternative
// calls give: the values of the available alternatives only, and the
// weighted sum of their derivatives at the flagged coefficients. Each case
// starts from a fresh utility, whose alternatives are fetched during the
// call, and covers a draw on the mass at zero, one off it, and a
// derivative call with and without the value call of the same draw.
TEST_F(LinearUtility, WholeDrawCallsMatchThePerAlternativeCalls) {
  struct Case {
    unsigned long draw;  // from 1
    bool atZero;
    bool valuesFirst;
    bool secondAvailable;
  };
  const Case cases[] = {{1, false, true, true},  {2, true, true, true},
                        {3, false, false, true}, {2, true, false, true},
                        {4, false, true, false}};
  const unsigned long cost = beta("B_COST").id, time = beta("B_TIME").id,
                      spread = beta("B_TIME_S").id, x = beta("B_X").id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    obs = observation(5, {{"TIME", 1.7}, {"COST", 2.3}, {"X", 3.1}},
                      {{0.35}, {-0.8}, {1.2}, {0.1}});
    if (c.atZero) obs.setDraw(c.draw, 0, obs.getDraw(c.draw, 0), qelTRUE);
    const double draw = c.atZero ? 0.0 : obs.getDraw(c.draw, 0);
    const double timeFactor = c.atZero ? 0.0 : 1.7;
    qelValueBlock<qelBoolean> available = {qelTRUE,
                                         c.secondAvailable ? qelTRUE : qelFALSE};
    select(obs, c.draw - 1);
    utility.reset(new qelLinearUtility(qelTRUE));
    qelVariables V(2, -5.0);
    if (c.valuesFirst) {
      ASSERT_TRUE(utility->computeUtilities(5, c.draw, &b, &obs.attributes,
                                            available, V.data(), err));
      EXPECT_NEAR(b[cost] * 2.3 + timeFactor * (b[time] + b[spread] * draw),
                  V[0], 1e-12);
      EXPECT_NEAR(c.secondAvailable ? b[x] * (3.1 + 2.3) : -5.0, V[1], 1e-12);
    }
    // B_TIME is not flagged: its entry keeps what it held.
    std::vector<qelBoolean> flags(b.size(), qelTRUE);
    flags[time] = qelFALSE;
    const double w[2] = {0.75, -0.25};
    qelVariables d(b.size(), 0.0);
    d[time] = 7.0;
    qelBoolean finite = qelFALSE;
    ASSERT_TRUE(utility->addWeightedBetaDerivatives(
        5, c.draw, &b, &obs.attributes, available, w, flags, &d, finite,
        err))
        << errorText();
    EXPECT_EQ(qelTRUE, finite);
    EXPECT_NEAR(0.75 * 2.3, d[cost], 1e-12);
    EXPECT_EQ(7.0, d[time]);
    EXPECT_NEAR(0.75 * timeFactor * draw, d[spread], 1e-12);
    EXPECT_NEAR(c.secondAvailable ? -0.25 * (3.1 + 2.3) : 0.0, d[x], 1e-12);

    // The terms with a draw alone, then the others alone.
    qelVariables drawOnly(b.size(), 0.0), fixedOnly(b.size(), 0.0);
    ASSERT_TRUE(utility->addWeightedBetaDerivatives(
        5, c.draw, &b, &obs.attributes, available, w, flags, &drawOnly,
        finite, err, qelUtility::qelDRAW_TERMS))
        << errorText();
    ASSERT_TRUE(utility->addWeightedBetaDerivatives(
        5, c.draw, &b, &obs.attributes, available, w, flags, &fixedOnly,
        finite, err, qelUtility::qelFIXED_TERMS))
        << errorText();
    EXPECT_NEAR(0.75 * timeFactor * draw, drawOnly[spread], 1e-12);
    EXPECT_EQ(0.0, drawOnly[cost]);
    EXPECT_EQ(0.0, drawOnly[x]);
    EXPECT_EQ(0.0, fixedOnly[spread]);
    EXPECT_NEAR(0.75 * 2.3, fixedOnly[cost], 1e-12);
    EXPECT_NEAR(c.secondAvailable ? -0.25 * (3.1 + 2.3) : 0.0, fixedOnly[x],
                1e-12);
  }
  EXPECT_EQ(NULL, err) << errorText();
}

// The flat table of derivatives for the logit's Hessian: one row per
// available alternative over the chosen coefficients, in the slots given;
// the draw terms of alternative 0 (off the mass at zero at draw 1) and the
// two terms of alternative 1 on one coefficient; an unavailable
// alternative's row is left alone.
TEST_F(LinearUtility, DerivativeRowsHoldTheChosenCoefficients) {
  std::vector<unsigned long> slotOf(b.size(), qelBadId);
  slotOf[beta("B_X").id] = 0;
  slotOf[beta("B_COST").id] = 1;
  slotOf[beta("B_TIME_S").id] = 2;
  struct Case {
    bool firstAvailable;
    double row0[3];
  };
  const Case cases[] = {{true, {0.0, 2.3, 1.7 * 0.35}},
                        {false, {9.0, 9.0, 9.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstAvailable);
    select(obs, 0);
    const qelValueBlock<qelBoolean> available = {
        c.firstAvailable ? qelTRUE : qelFALSE, qelTRUE};
    std::vector<double> rows(6, 9.0);
    ASSERT_TRUE(utility->computeBetaDerivativeRows(
        5, 1, &b, &obs.attributes, available, slotOf.data(), 3, rows.data(),
        err))
        << errorText();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.row0[k], rows[k], 1e-15) << k;
    EXPECT_EQ(3.1 + 2.3, rows[3]);
    EXPECT_EQ(0.0, rows[4]);
    EXPECT_EQ(0.0, rows[5]);
  }
}

// A weight that is not a number makes the derivatives not finite, whether
// the value call kept the factors or not.
TEST_F(LinearUtility, WholeDrawDerivativesReportANonFiniteWeight) {
  const qelValueBlock<qelBoolean> available = {qelTRUE, qelTRUE};
  const std::vector<qelBoolean> flags(b.size(), qelTRUE);
  const double w[2] = {0.5, std::nan("")};
  for (bool valuesFirst : {true, false}) {
    select(obs, 0);
    qelVariables V(2, 0.0), d(b.size(), 0.0);
    if (valuesFirst) {
      ASSERT_TRUE(utility->computeUtilities(5, 1, &b, &obs.attributes,
                                            available, V.data(), err));
    } else {
      value(1, &b);  // a single alternative keeps no whole draw
    }
    qelBoolean finite = qelTRUE;
    ASSERT_TRUE(utility->addWeightedBetaDerivatives(
        5, 1, &b, &obs.attributes, available, w, flags, &d, finite, err));
    EXPECT_EQ(qelFALSE, finite) << valuesFirst;
  }
}

TEST_F(LinearUtility, RefusedArguments) {
  select(obs, 0);
  qelVariables shortVector(b.size() - 1, 0.0);
  struct Case {
    const char* name;
    qelVariables* beta;
    qelObservationData::qelAttributeBlock* attributes;
    qelVariables* derivatives;
    std::string text;
  } cases[] = {
      {"short derivative vector", &b, &obs.attributes, &shortVector,
       "Error: Size of betaDerivatives should be " + std::to_string(b.size()) +
           " and not " + std::to_string(b.size() - 1)},
      {"no derivative vector", &b, &obs.attributes, NULL,
       "Error: Pointer to qelVariables is NULL. "},
      {"no coefficients", NULL, NULL, &shortVector,
       "Error: Pointer to qelVariables is NULL. "},
      {"no attributes", &b, NULL, &shortVector,
       "Error: Pointer to vector<qelObservationData::qelAttributes> is NULL. "},
  };
  for (const Case& c : cases) {
    qelVariables* result = utility->computeBetaDerivative(
        5, 1, 0, c.beta, c.attributes, c.derivatives, err);
    EXPECT_EQ(c.derivatives, result) << c.name;
    EXPECT_EQ(c.text, errorText()) << c.name;
    clearError();
  }
  EXPECT_EQ(qelVariables(b.size() - 1, 0.0), shortVector);
  // An index beyond the alternatives and attributes shorter than the
  // terms need are refused, never read.
  for (unsigned long index : {2ul, qelBadId}) {
    EXPECT_EQ(0.0,
              utility->computeFunction(5, 1, index, &b, &obs.attributes, err));
    EXPECT_NE(nullptr, err) << index;
    clearError();
    qelVariables d(b.size(), 0.0);
    utility->computeBetaDerivative(5, 1, index, &b, &obs.attributes, &d, err);
    EXPECT_NE(nullptr, err) << index;
    clearError();
  }
  qelObservationData::qelAttributeBlock few(1);
  EXPECT_EQ(0.0, utility->computeFunction(5, 1, 0, &b, &few, err));
  EXPECT_NE(nullptr, err);
}

TEST_F(LinearUtility, AttributeDerivativesAreNotProvided) {
  qelVariables result =
      utility->computeCharDerivative(5, 1, 9, &b, &obs.attributes, err);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ("Error: Not yet implemented...", errorText());
}

// ---------------------------------------------------------------------
// C++ texts.

namespace {

std::string attr(unsigned long k) {
  return "observation->attributes[" + std::to_string(k) + "].value";
}

std::string param(unsigned long i) {
  return "(*x)[" + std::to_string(i) + "]";
}

}  // namespace

TEST_F(LinearUtility, CppTextsOfValueAndDerivatives) {
  spec = qelModelSpec::the(qelTRUE);
  ASSERT_NO_FATAL_FAILURE(read(
      "[Choice] CHOICE\n[Beta]\n"
      "B_A 0 -10 10 0\nB_F -0.5 -10 10 1\nB_R 1 -10 10 0\nB_S 0 -10 10 1\n"
      "B_T 0 -10 10 0\nB_U 0 -10 10 0\nB_ZERO 0 -10 10 1\n"
      "[Utilities]\n"
      "1 A AV1 B_A * X + B_F * COST + B_R [ B_S ] * X + B_T [ B_U ] * TIME\n"
      "2 B AV2 B_ZERO * X\n"
      "3 C AV2 $NONE\n"
      "[MassAtZero]\nB_T_B_U 0.2\n"
      "[Model]\n$MNL\n",
      {"CHOICE", "AV1", "AV2", "TIME", "COST", "X"}));
  qelLinearUtility u(qelTRUE);
  const unsigned long x = attrId("X");
  const unsigned long t = attrId("TIME");
  const unsigned long cost = attrId("COST");
  // The spread of B_R is fixed at 0: its term leaves no trace. B_T has a
  // mass at zero: its location and spread terms are guarded by the flag of
  // its draw.
  const unsigned long drawT = 1;
  const std::string guarded =
      "(" + qelObservationData::cppDrawAtZeroText(drawT) + " ? 0.0 : ";
  std::ostringstream value;
  u.generateCppCode(value, 0, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(param(beta("B_A").index) + " * " + attr(x) + " + " +
                qelCppLiteral(-0.5) + " * " + attr(cost) + " + " +
                param(beta("B_R").index) + " * " + attr(x) + " + " +
                guarded + param(beta("B_T").index) + " * " + attr(t) + ") + " +
                guarded +
                param(beta("B_U").index) + " * " + attr(t) + " * " +
                qelObservationData::cppFetchedDrawText(drawT) + ")",
            value.str());
  // The same terms split into those without draws and those with a draw
  // or a mass at zero.
  std::ostringstream fixed, drawn;
  u.generateCppTermsCode(fixed, 0, qelUtility::qelFIXED_TERMS, err);
  u.generateCppTermsCode(drawn, 0, qelUtility::qelDRAW_TERMS, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(param(beta("B_A").index) + " * " + attr(x) + " + " +
                qelCppLiteral(-0.5) + " * " + attr(cost) + " + " +
                param(beta("B_R").index) + " * " + attr(x),
            fixed.str());
  EXPECT_EQ(guarded + param(beta("B_T").index) + " * " + attr(t) + ") + " +
                guarded + param(beta("B_U").index) + " * " + attr(t) +
                " * " + qelObservationData::cppFetchedDrawText(drawT) + ")",
            drawn.str());
  struct Case {
    unsigned long alt;
    long index;  // estimation index; -1 for the derivative of B_U
    std::string text;
  } cases[] = {
      {0, static_cast<long>(beta("B_A").index), " " + attr(x)},
      {0, static_cast<long>(beta("B_T").index), " " + guarded + attr(t) + ")"},
      {0, -1,
       guarded + attr(t) + " * " +
           qelObservationData::cppFetchedDrawText(drawT) + ")"},
      {1, static_cast<long>(beta("B_A").index), "0.0"},
      {2, static_cast<long>(beta("B_A").index), "0.0"},
  };
  for (const Case& c : cases) {
    std::ostringstream d;
    u.generateCppDerivativeCode(
        d, c.alt, c.index < 0 ? beta("B_U").index : c.index, err);
    EXPECT_EQ(c.text, d.str()) << c.alt << " " << c.index;
  }
  // A fixed coefficient of 0 on a plain term is written as 0.0; an empty
  // utility as 0.0.
  std::ostringstream zero;
  u.generateCppCode(zero, 1, err);
  EXPECT_EQ("0.0", zero.str());
  std::ostringstream empty;
  u.generateCppCode(empty, 2, err);
  EXPECT_EQ("0.0", empty.str());
  EXPECT_EQ(NULL, err) << errorText();
}

// A coefficient the specification does not know ends the text with an
// error; the earlier summands stay.
TEST_F(LinearUtility, CppTextOfAnUnknownCoefficient) {
  std::list<qelUtilTerm>* terms = spec->getUtil(2, err);
  ASSERT_NE(nullptr, terms);
  terms->back().beta = "B_NOWHERE";
  std::ostringstream text;
  utility->generateCppCode(text, 1, err);
  EXPECT_EQ("Error: Unknown parameter B_NOWHERE", errorText());
  EXPECT_EQ(param(beta("B_X").index) + " * " + attr(attrId("X")), text.str());
}

TEST_F(LinearUtility, GenericBlockShape) {
  const unsigned long nAlt = spec->getNbrAlternatives();
  const unsigned long nPar = spec->getNbrNonFixedParameters();
  std::ostringstream without;
  utility->genericCppCode(without, qelFALSE, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(0u, without.str().find("  qelReal maxUtility = "));
  EXPECT_EQ(std::string::npos, without.str().find("DV"));
  std::ostringstream with;
  utility->genericCppCode(with, 2, err);
  ASSERT_EQ(NULL, err) << errorText();
  const std::string text = with.str();
  EXPECT_EQ(0u, text.find("  qelReal maxUtility = "));
  // The table is the thread's, declared once with the other work arrays.
  EXPECT_EQ(std::string::npos, text.find("vector<"));
  std::ostringstream arrays;
  utility->genericCppWorkArrays(arrays, qelTRUE, "");
  EXPECT_NE(std::string::npos,
            arrays.str().find("  vector<vector<qelReal> > DV(" +
                              std::to_string(nPar) + ",vector<qelReal>(" +
                              std::to_string(nAlt) + ",0.0)) ;\n"));
  unsigned long lines = 0;
  for (std::size_t p = text.find("      DV["); p != std::string::npos;
       p = text.find("      DV[", p + 1)) {
    ++lines;
  }
  EXPECT_EQ(nAlt * nPar, lines);
  EXPECT_NE(std::string::npos,
            text.find("  } //for ( j = 0 ; j < " + std::to_string(nAlt) +
                      " ; ++j) \n"));
}

// ---------------------------------------------------------------------
// Debug listing.

TEST_F(LinearUtility, DebugListing) {
  const unsigned long n = spec->getNbrTotalBeta();
  utility->printFileForVarek(n, err);
  ASSERT_EQ(NULL, err) << errorText();
  std::vector<std::string> rows(2, "");
  std::vector<std::vector<long> > cells(2, std::vector<long>(n, 0));
  cells[0][beta("B_COST").id] = attrId("COST") + 1;
  cells[0][beta("B_TIME").id] = attrId("TIME") + 1;
  cells[0][beta("B_TIME_S").id] = attrId("TIME") + 1;
  cells[1][beta("B_X").id] = attrId("COST") + 1;  // the later term wins
  std::string expected;
  for (const auto& row : cells) {
    for (long c : row) expected += std::to_string(c) + " ";
    expected += "\n";
  }
  const std::string file = qelFileNames::the()->getUtilListFile(err);
  EXPECT_EQ("util.lis", file);
  EXPECT_EQ(expected, kestrumtest::readFile(file));
  // Fewer columns than coefficient ids: refused.
  utility->printFileForVarek(1, err);
  EXPECT_NE(nullptr, err);
  clearError();
  // A new run takes a new name: the listing of the earlier one stays.
  qelFileNames::the()->resetProcessState();
  utility->printFileForVarek(n, err);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ("util~1.lis", qelFileNames::the()->getUtilListFile(err));
  EXPECT_EQ(expected, kestrumtest::readFile("util.lis"));
  EXPECT_EQ(expected, kestrumtest::readFile("util~1.lis"));
}

namespace {

// Without a mass at zero, the sample keeps no flags and whole draws read
// the draws in place.
const std::string modelWithoutMass =
    coefficientsAndUtilities + "[Model]\n$MNL\n";

class WholeDraws : public utiltest::UtilitySpec {
 protected:
  void SetUp() override {
    utiltest::UtilitySpec::SetUp();
    ASSERT_NO_FATAL_FAILURE(read(modelWithoutMass, columns));
    utility.reset(new qelLinearUtility(qelTRUE));
    b = coefficients({});
    obs = observation(5, {{"TIME", 1.7}, {"COST", 2.3}, {"X", 3.1}},
                      {{0.35}, {-0.8}, {1.2}});
    // The layout that the sample reader gives when no coefficient has a
    // mass at zero: the same draws, no flags.
    ASSERT_TRUE(obs.drawLayout != nullptr);
    const unsigned long width = obs.drawLayout->getObservationWidth();
    obs.drawLayout = std::make_shared<const qelDrawLayout>(
        3, std::vector<qelBoolean>(width, qelFALSE), qelFALSE, 0);
    obs.massAtZero.clear();
    ASSERT_EQ(width, obs.drawLayout->getObservationWidth());
  }

  bool values(unsigned long draw, qelVariables& V) {
    select(obs, draw - 1);
    return utility->computeUtilities(5, draw, &b, &obs.attributes, available,
                                     V.data(), err) != qelFALSE;
  }

  std::unique_ptr<qelLinearUtility> utility;
  qelVariables b;
  qelObservationData obs;
  const qelValueBlock<qelBoolean> available = {qelTRUE, qelTRUE};
};

}  // namespace

// Each later draw of the observation takes the fixed parts of its first
// draw and the draw terms of its own draw, values and derivatives alike.
TEST_F(WholeDraws, LaterDrawsKeepTheFixedPartsAndReadTheirOwnDraw) {
  const double draws[] = {0.35, -0.8, 1.2};
  const unsigned long cost = beta("B_COST").id, time = beta("B_TIME").id,
                      spread = beta("B_TIME_S").id, x = beta("B_X").id;
  for (unsigned long r = 1; r <= 3; ++r) {
    SCOPED_TRACE(r);
    qelVariables V(2, 0.0);
    ASSERT_TRUE(values(r, V)) << errorText();
    // A change after the first draw is not seen: the fixed parts are kept.
    if (r == 1) obs.attributes[attrId("COST")].value = 100.0;
    const double d = draws[r - 1];
    EXPECT_NEAR(b[cost] * 2.3 + 1.7 * (b[time] + b[spread] * d), V[0], 1e-12);
    EXPECT_NEAR(b[x] * (3.1 + 2.3), V[1], 1e-12);
    const std::vector<qelBoolean> flags(b.size(), qelTRUE);
    const double w[2] = {0.5, -2.0};
    qelVariables g(b.size(), 0.0);
    qelBoolean finite = qelFALSE;
    ASSERT_TRUE(utility->addWeightedBetaDerivatives(
        5, r, &b, &obs.attributes, available, w, flags, &g, finite, err,
        qelUtility::qelDRAW_TERMS));
    EXPECT_EQ(qelTRUE, finite);
    EXPECT_NEAR(0.5 * 1.7 * d, g[spread], 1e-12);
    EXPECT_EQ(0.0, g[cost]);
  }
  EXPECT_EQ(NULL, err) << errorText();
}

// A missing value at the first draw fails the call, names the coefficient
// and keeps nothing: the next call starts again from the attributes.
TEST_F(WholeDraws, MissingValueAtTheFirstDrawKeepsNothing) {
  struct Case {
    const char* attribute;
    const char* coefficient;
  } cases[] = {{"COST", "B_COST"}, {"TIME", "B_TIME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    utility.reset(new qelLinearUtility(qelTRUE));
    const double kept = obs.attributes[attrId(c.attribute)].value;
    obs.attributes[attrId(c.attribute)].value = 99999.0;
    qelVariables V(2, 0.0);
    EXPECT_FALSE(values(1, V));
    EXPECT_EQ(std::string("Error: Missing value used in the computation of "
                          "utility function for ") +
                  c.coefficient + ": " + c.attribute +
                  " is the missing value 99999 in the utility of "
                  "alternative 1",
              errorText());
    clearError();
    obs.attributes[attrId(c.attribute)].value = kept;
    ASSERT_TRUE(values(2, V)) << errorText();
    EXPECT_NEAR(b[beta("B_COST").id] * 2.3 +
                    1.7 * (b[beta("B_TIME").id] +
                           b[beta("B_TIME_S").id] * -0.8),
                V[0], 1e-12);
  }
}

namespace {

// Six coefficients, each used once: alternative 1 A * TIME + B * COST +
// C * X, alternative 2 D * TIME + E * COST + F * X.
class SixCoefficients : public utiltest::UtilitySpec {
 protected:
  void SetUp() override {
    utiltest::UtilitySpec::SetUp();
    ASSERT_NO_FATAL_FAILURE(
        read("[Choice] CHOICE\n[Beta]\nA 0.1 -10 10 0\nB 0.2 -10 10 0\n"
             "C 0.3 -10 10 0\nD 0.4 -10 10 0\nE 0.5 -10 10 0\n"
             "F 0.6 -10 10 0\n[Utilities]\n"
             "1 One AV1 A * TIME + B * COST + C * X\n"
             "2 Two AV2 D * TIME + E * COST + F * X\n[Model]\n$MNL\n",
             columns));
  }
};

}  // namespace

// After the value call of the draw, whichever single flag is off (the
// flags are read several at a time when every coefficient is used), its
// entry keeps what it held and every other one gets its weighted
// attribute; with every flag on, every entry does.
TEST_F(SixCoefficients, EachUnflaggedCoefficientKeepsItsEntry) {
  const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F"};
  qelVariables b = coefficients({});
  qelObservationData obs =
      observation(3, {{"TIME", 1.5}, {"COST", -2.0}, {"X", 4.0}});
  const qelValueBlock<qelBoolean> available = {qelTRUE, qelTRUE};
  const double w[2] = {0.5, -0.25};
  for (std::size_t off = 0; off <= names.size(); ++off) {
    SCOPED_TRACE(off);
    qelLinearUtility utility(qelTRUE);
    select(obs, 0);
    qelVariables V(2, 0.0);
    ASSERT_TRUE(utility.computeUtilities(3, 1, &b, &obs.attributes,
                                         available, V.data(), err));
    std::vector<qelBoolean> flags(b.size(), qelTRUE);
    if (off < names.size()) flags[beta(names[off]).id] = qelFALSE;
    qelVariables d(b.size(), 9.0);
    qelBoolean finite = qelFALSE;
    ASSERT_TRUE(utility.addWeightedBetaDerivatives(
        3, 1, &b, &obs.attributes, available, w, flags, &d, finite, err))
        << errorText();
    EXPECT_EQ(qelTRUE, finite);
    const double attribute[3] = {1.5, -2.0, 4.0};
    for (std::size_t k = 0; k < names.size(); ++k) {
      const double expected =
          (k == off) ? 9.0 : 9.0 + w[k / 3] * attribute[k % 3];
      EXPECT_EQ(expected, d[beta(names[k]).id]) << names[k];
    }
  }
}
