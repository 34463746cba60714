// Values and coefficient derivatives of linear and generalized utilities
// against central finite differences of the value, and the linear utility
// written as a generalized one.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qelError.h"
#include "utility_testSupport.h"

using utiltest::UtilitySpec;

namespace {

const std::vector<std::string> columns = {"CHOICE", "AV1", "AV2", "TIME",
                                          "COST", "X", "Z"};

const char* const header =
    "[Choice] CHOICE\n"
    "[Beta]\n"
    "ASC 0.3 -10 10 0\n"
    "B_TIME -0.7 -10 10 0\n"
    "B_TIME_S 0.4 -10 10 0\n"
    "B_COST -1.1 -10 10 0\n"
    "B_COST_2 0.6 -10 10 0\n"
    "B_FIX 0.25 -10 10 1\n"
    "LAMBDA 0.8 -10 10 0\n"
    "B_X 0.9 -10 10 0\n"
    "B_Z 1.3 -10 10 0\n";

struct Case {
  const char* name;
  const char* utilities;
};

// Linear models: generic, specific, fixed and random coefficients; and
// generalized ones with powers, logarithms, a Box-Cox transform and a
// comparison (evaluated away from its jump).
const Case cases[] = {
    {"linear generic and specific",
     "[Utilities]\n"
     "1 A AV1 ASC * ONE + B_TIME * TIME + B_COST * COST\n"
     "2 B AV2 B_TIME * TIME + B_COST_2 * COST + B_FIX * X\n"},
    {"linear with a random coefficient",
     "[Utilities]\n"
     "1 A AV1 ASC * ONE + B_TIME [ B_TIME_S ] * TIME + B_COST * COST\n"
     "2 B AV2 B_TIME [ B_TIME_S ] * TIME + B_FIX * X\n"},
    {"generalized powers and logarithms",
     "[Utilities]\n1 A AV1 ASC * ONE\n2 B AV2 B_COST * COST\n"
     "[GeneralizedUtilities]\n"
     "1 B_TIME * TIME ^ 2 + B_X * log( X ) + B_Z * Z ^ B_X\n"
     "2 B_COST_2 * exp( B_X * Z ) + B_TIME * TIME / ( 1 + B_Z * B_Z )\n"},
    {"generalized power transform and comparison",
     "[Utilities]\n1 A AV1 ASC * ONE\n2 B AV2 $NONE\n"
     "[GeneralizedUtilities]\n"
     "1 B_TIME * ( TIME ^ LAMBDA - 1 ) / LAMBDA + B_Z * ( X > 2 )\n"
     "2 B_X * ( Z >= 1 ) * COST + B_COST * sqrt( COST * B_COST_2 ) + "
     "B_TIME [ B_TIME_S ] * TIME\n"},
    // Random coefficients: terms linear in them and in a coefficient of
    // them (handed to the linear utility), beside terms that are not
    // linear, whose derivatives are taken for their own coefficients and
    // those of their random coefficients only.
    {"generalized random coefficients, linear and not",
     "[Utilities]\n1 A AV1 ASC * ONE\n2 B AV2 $NONE\n"
     "[GeneralizedUtilities]\n"
     "1 B_TIME [ B_TIME_S ] * TIME - exp( B_COST [ B_COST_2 ] ) * X / 2 + "
     "exp( B_TIME [ B_TIME_S ] * Z / 10 )\n"
     "2 - exp( B_COST [ B_COST_2 ] ) * COST + B_X * Z ^ LAMBDA * "
     "B_TIME [ B_TIME_S ]\n"},
    // Linear terms (a coefficient alone, negated, times a number or a
    // sub-tree of the row) beside terms that are not linear, whose
    // derivatives are taken for their own coefficients only.
    {"generalized linear terms beside others",
     "[Utilities]\n1 A AV1 $NONE\n2 B AV2 $NONE\n"
     "[GeneralizedUtilities]\n"
     "1 - ASC - B_TIME * ( 0 - TIME ) + B_COST * 2 + exp( B_X * Z ) * X\n"
     "2 - ( COST / 4 * B_COST_2 ) + B_Z * B_X * Z - ( - B_TIME ) + "
     "LAMBDA ^ 2\n"},
};

}  // namespace

class UtilityFiniteDifferences : public UtilitySpec,
                                 public ::testing::WithParamInterface<Case> {};

TEST_P(UtilityFiniteDifferences, DerivativesMatchTheValue) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(read(std::string(header) + c.utilities +
                                   "[Expressions]\nONE = 1\n[Model]\n$MNL\n",
                               columns));
  std::unique_ptr<qelUtility> u = fullUtility();
  ASSERT_NE(nullptr, u.get());
  qelObservationData obs = observation(
      7, {{"TIME", 1.7}, {"COST", 2.3}, {"X", 3.1}, {"Z", 1.4}},
      {{0.35, -0.8}});
  select(obs, 0);
  qelVariables b = coefficients({});
  const unsigned long n = b.size();
  int nonZero = 0;
  for (unsigned long alt = 0; alt < 2; ++alt) {
    qelVariables d(n, 0.0);
    u->computeBetaDerivative(obs.id, 1, alt, &b, &obs.attributes, &d, err);
    ASSERT_EQ(NULL, err) << errorText();
    for (unsigned long k = 0; k < n; ++k) {
      const double h = 1e-5 * std::max(1.0, std::fabs(b[k]));
      qelVariables plus = b;
      qelVariables minus = b;
      plus[k] += h;
      minus[k] -= h;
      const double up =
          u->computeFunction(obs.id, 1, alt, &plus, &obs.attributes, err);
      const double down =
          u->computeFunction(obs.id, 1, alt, &minus, &obs.attributes, err);
      ASSERT_EQ(NULL, err) << errorText();
      const double fd = (up - down) / (2.0 * h);
      if (d[k] != 0.0) ++nonZero;
      if (fd == 0.0 || d[k] == 0.0) {
        EXPECT_NEAR(fd, d[k], 1e-9) << c.name << " alt " << alt << " k " << k;
      } else {
        EXPECT_NEAR(fd, d[k], 1e-6 * std::fabs(d[k]))
            << c.name << " alt " << alt << " k " << k;
      }
    }
  }
  EXPECT_GE(nonZero, 4) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Models, UtilityFiniteDifferences,
                         ::testing::ValuesIn(cases));

// The same utility written in [Utilities] and in [GeneralizedUtilities]:
// equal values and derivatives at every draw, for an odd and an even
// number of draws, so that the linear utility serves draws from its kept
// fixed part.
TEST_F(UtilitySpec, LinearAndGeneralizedFormsAgree) {
  struct Form {
    const char* linear;
    const char* generalized;
  } forms[] = {
      {"B_TIME * TIME + B_COST * COST", "B_TIME * TIME + B_COST * COST"},
      {"B_TIME [ B_TIME_S ] * TIME + B_COST * COST",
       "B_TIME [ B_TIME_S ] * TIME + B_COST * COST"},
  };
  for (const Form& f : forms) {
    for (unsigned long nDraws : {3ul, 4ul}) {
      SCOPED_TRACE(std::string(f.linear) + ", draws " + std::to_string(nDraws));
      std::vector<std::vector<double> > draws;
      for (unsigned long r = 0; r < nDraws; ++r) {
        draws.push_back({0.3 * r - 0.45});
      }
      std::vector<double> values[2];
      std::vector<qelVariables> derivatives[2];
      for (int generalized = 0; generalized < 2; ++generalized) {
        spec = qelModelSpec::the(qelTRUE);
        const std::string utilities =
            generalized ? std::string("[Utilities]\n1 A AV1 $NONE\n"
                                      "2 B AV2 $NONE\n"
                                      "[GeneralizedUtilities]\n1 ") +
                              f.generalized + "\n2 " + f.generalized + "\n"
                        : std::string("[Utilities]\n1 A AV1 ") + f.linear +
                              "\n2 B AV2 " + f.linear + "\n";
        ASSERT_NO_FATAL_FAILURE(read(std::string(header) + utilities +
                                         "[Model]\n$MNL\n",
                                     columns));
        std::unique_ptr<qelUtility> u = fullUtility();
        ASSERT_NE(nullptr, u.get());
        EXPECT_EQ(generalized ? qelFALSE : qelTRUE,
                  u->isLinearUtilitiesSection());
        qelObservationData obs =
            observation(11, {{"TIME", 1.7}, {"COST", 2.3}}, draws);
        qelVariables b = coefficients({});
        for (unsigned long r = 0; r < nDraws; ++r) {
          select(obs, r);
          for (unsigned long alt = 0; alt < 2; ++alt) {
            values[generalized].push_back(u->computeFunction(
                obs.id, r + 1, alt, &b, &obs.attributes, err));
            qelVariables d(b.size(), 0.0);
            u->computeBetaDerivative(obs.id, r + 1, alt, &b, &obs.attributes,
                                     &d, err);
            ASSERT_EQ(NULL, err) << errorText();
            derivatives[generalized].push_back(d);
          }
        }
      }
      ASSERT_EQ(values[0].size(), values[1].size());
      for (std::size_t i = 0; i < values[0].size(); ++i) {
        EXPECT_NEAR(values[0][i], values[1][i], 1e-12) << i;
        for (std::size_t k = 0; k < derivatives[0][i].size(); ++k) {
          EXPECT_NEAR(derivatives[0][i][k], derivatives[1][i][k], 1e-12)
              << i << " " << k;
        }
      }
      // The draws reach the value: it changes from one draw to the next
      // exactly when the coefficient is random.
      const bool random = std::string(f.linear).find('[') != std::string::npos;
      EXPECT_EQ(random, values[0][0] != values[0][2]);
    }
  }
}
