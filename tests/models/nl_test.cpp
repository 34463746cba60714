// The nested logit generating function: its nests from the specification,
// its derivatives against central differences of the closed form, the
// probabilities it gives, and its refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gev_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelNL.h"

using gevtest::Point;
using gevtest::Structure;
using gevtest::central;
using gevtest::closedG;
using gevtest::closedGi;
using gevtest::expectClose;
using store2test::LogWatch;

namespace {

// N1 holds A1 and A2, N2 holds A3; mu and both coefficients estimated.
const char* const twoNests =
    "[Mu]\n1 0.5 2 0\n"
    "[NLNests]\n"
    "N2 2 1 10 0 3\n"
    "N1 1.5 1 10 0 1 2\n"
    "[Model]\n$NL\n";

// One row per nest, N1 then N2, and one entry per alternative: -2 stands at the members and -1
// elsewhere. It must be kept in step with twoNests, or the closed form describes another model.
const Structure twoNestStructure = {{{-2, -2, -1}, {-1, -1, -2}}};

// The query helpers read what the last compute kept, so a test calls compute first, and again
// after changing the point. Alternatives are counted from 0 here, and parameter k is the k-th nest
// in name order: 0 for N1, 1 for N2.
class NestedLogit : public gevtest::GevSpec {
 protected:
  // Needs a loaded specification. The object is returned even when err is set, and the failure
  // tests inspect it in that state.
  std::unique_ptr<qelNL> build() {
    std::unique_ptr<qelNL> nl(new qelNL(err));
    return nl;
  }
  // A failing ASSERT leaves only this helper, not the test that called it. Tests that expect
  // compute to fail call nl.compute directly.
  void compute(qelNL& nl, const Point& p, qelBoolean second = qelTRUE) {
    nl.compute(&p.x, &p.param, &p.mu, p.available, second, err);
    ASSERT_EQ(NULL, err) << errorText();
  }
  double gi(qelNL& nl, const Point& p, unsigned long i) {
    return nl.getDerivative_xi(i, &p.x, &p.param, &p.mu, p.available, err);
  }
  double gij(qelNL& nl, const Point& p, unsigned long i, unsigned long j) {
    return nl.getSecondDerivative_xi_xj(i, j, &p.x, &p.param, &p.mu,
                                        p.available, err);
  }
  double gimu(qelNL& nl, const Point& p, unsigned long i) {
    return nl.getSecondDerivative_xi_mu(i, &p.x, &p.param, &p.mu, p.available,
                                        err);
  }
  double gik(qelNL& nl, const Point& p, unsigned long i, unsigned long k) {
    return nl.getSecondDerivative_param(i, k, &p.x, &p.param, &p.mu,
                                        p.available, err);
  }
};

// The specification lists N2 before N1, so the expected order can only come from sorting the
// names.
TEST_F(NestedLogit, NestsComeFromTheSpecificationInByteOrder) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(std::vector<qelString>({"N1", "N2"}), nl->getNestNames());
  EXPECT_EQ(std::vector<std::vector<unsigned long> >({{0, 1}, {2}}),
            nl->getAltPerNest());
  // Alternatives 0 and 1 lie in nest 0 and alternative 2 in nest 1, the inverse of the lists
  // above.
  EXPECT_EQ(std::vector<unsigned long>({0, 0, 1}), nl->getNestOfAlt());
  EXPECT_EQ(qelTRUE, nl->isFirstTime());
  EXPECT_EQ(2ul, nl->getNbrParameters());
  EXPECT_EQ("Nested Logit Model", nl->getModelName());
  std::ostringstream text;
  text << *nl;
  EXPECT_EQ(
      "Nested Logit model\nNbr of alternatives: 3\nNbr of nests: 2\n"
      "  N1:0 1 \n  N2:2 \n",
      text.str());
}

TEST_F(NestedLogit, NestsAreHandedOverOncePerSpecification) {
  load(twoNests);
  std::unique_ptr<qelNL> first = build();
  ASSERT_EQ(NULL, err);
  // The specification gives its nests away once, so a second function needs a reloaded one.
  std::unique_ptr<qelNL> second = build();
  EXPECT_EQ("Error: assignNLNests has already been called once", errorText());
}

TEST_F(NestedLogit, ConstructionFailures) {
  // No nest at all.
  load("[Mu]\n1 0.5 2 0\n[Model]\n$NL\n");
  LogWatch log;
  std::unique_ptr<qelNL> nl = build();
  EXPECT_EQ("Error: At least one nest must be defined for Nested Logit Model",
            errorText());
  // The object stays usable after the failure: there are no nests, and each of the three
  // alternatives keeps the default nest 0.
  EXPECT_TRUE(nl->getNestNames().empty());
  EXPECT_EQ(std::vector<unsigned long>({0, 0, 0}), nl->getNestOfAlt());
  EXPECT_EQ("Nested Logit Model", nl->getModelName());
  clearError();

  // An error pending on entry is kept and no nest is read.
  reload(twoNests);
  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  nl = build();
  EXPECT_EQ(pending, err);
  // The two places for the nests exist, but their names were not filled in because the pending
  // error stopped the reading.
  EXPECT_EQ(std::vector<qelString>({"", ""}), nl->getNestNames());
  clearError();
  // The nests are still there for the next function.
  nl = build();
  EXPECT_EQ(NULL, err) << errorText();
}

// The nests of a nested logit model partition the alternatives.
TEST_F(NestedLogit, AlternativeInTwoNestsOrTwiceInOneIsRefused) {
  // The first case breaks the partition across two nests, the second within one. The messages name
  // alternatives by their identifiers in the specification, which start at 1 here, not by index.
  const struct {
    const char* nests;
    const char* message;
  } cases[] = {
      {"N1 1.5 1 10 0 1 2\nN2 2 1 10 0 2 3\n",
       "Error: Alternative 2 is listed in nest N1 and in nest N2: each "
       "alternative of a nested logit model belongs to exactly one nest"},
      {"N1 1.5 1 10 0 1 2 1\nN2 2 1 10 0 3\n",
       "Error: Alternative 1 is listed twice in nest N1: each alternative of "
       "a nested logit model belongs to exactly one nest"},
  };
  for (const auto& c : cases) {
    // A fresh specification for each case, since its nests can be handed over only once.
    reload(std::string("[Mu]\n1 0.5 2 0\n[NLNests]\n") + c.nests +
           "[Model]\n$NL\n");
    std::unique_ptr<qelNL> nl = build();
    EXPECT_EQ(c.message, errorText());
    clearError();
  }
}

TEST_F(NestedLogit, CallbacksRefuseUnknownNestsAndIndices) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  // With two nests the positions are 0 and 1, so 2 is the first one refused.
  nl->addNestName(2, "N3", err);
  EXPECT_EQ("Value 2 out of range [0,2] ", errorText());
  clearError();
  nl->assignAltToNest(1, "N3", err);
  EXPECT_EQ("Error: Unknow nest N3", errorText());
  clearError();
  // Both the alternative and the nest are unknown here; the message shows that the alternative is
  // checked first.
  nl->assignAltToNest(9, "N3", err);
  EXPECT_EQ("Error: Alternative 9 is unknown", errorText());
  clearError();
  // The refused calls leave the nests as the constructor built them.
  EXPECT_EQ(std::vector<std::vector<unsigned long> >({{0, 1}, {2}}),
            nl->getAltPerNest());
}

// G_i is compared with a central difference of the closed form of G, and the second derivatives
// with differences of the closed form of G_i. Each check thus differentiates numerically only
// once, which keeps the rounding error small.
TEST_F(NestedLogit, DerivativesAgreeWithTheClosedForm) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  // A fixed seed, so a failing trial can be run again on the same points.
  std::mt19937 gen(12345);
  // The values y stay well above 0, which leaves room for a difference step on both sides. The
  // ranges of mu and of the nest coefficients overlap, so mu may lie on either side of a
  // coefficient.
  std::uniform_real_distribution<double> xs(0.05, 2.0), mus(0.5, 1.5),
      nestMus(1.0, 3.0);
  // The twelve trials use each pattern four times. The second and third leave N1 with a single
  // member; no pattern empties a nest.
  const std::vector<std::vector<short> > availabilities = {
      {1, 1, 1}, {1, 0, 1}, {0, 1, 1}};
  for (int trial = 0; trial < 12; ++trial) {
    Point p;
    p.x = {xs(gen), xs(gen), xs(gen)};
    p.param = {nestMus(gen), nestMus(gen)};
    p.mu = mus(gen);
    p.available = availabilities[trial % availabilities.size()];
    compute(*nl, p);
    for (unsigned long i = 0; i < 3; ++i) {
      // Asking for G_i of an unavailable alternative would set an error.
      if (!p.available[i]) continue;
      auto G = [&](const Point& q) { return closedG(twoNestStructure, q); };
      auto Gi = [&](const Point& q) { return closedGi(twoNestStructure, q, i); };
      const std::string at = "trial " + std::to_string(trial) + " i " +
                             std::to_string(i);
      // The lambda returns a reference to the coordinate to be varied, which lets one difference
      // routine serve y, mu and the coefficients.
      expectClose(gi(*nl, p, i),
                  central(G, p, [i](Point& q) -> double& { return q.x[i]; }),
                  "G_i " + at);
      for (unsigned long j = 0; j < 3; ++j) {
        if (!p.available[j]) continue;
        expectClose(gij(*nl, p, i, j),
                    central(Gi, p, [j](Point& q) -> double& { return q.x[j]; }),
                    "G_ij " + at + " j " + std::to_string(j));
      }
      expectClose(gimu(*nl, p, i),
                  central(Gi, p, [](Point& q) -> double& { return q.mu; }),
                  "G_i,mu " + at);
      for (unsigned long k = 0; k < 2; ++k) {
        expectClose(
            gik(*nl, p, i, k),
            central(Gi, p, [k](Point& q) -> double& { return q.param[k]; }),
            "G_i,k " + at + " k " + std::to_string(k));
      }
    }
  }
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(qelFALSE, nl->isFirstTime());
}

// y_i G_i / sum_j y_j G_j, with every nest coefficient equal to mu, is the
// multinomial logit probability exp(mu V_i) / sum_j exp(mu V_j), whatever
// the spread of the utilities.
TEST_F(NestedLogit, CoefficientsEqualToMuGiveTheLogitProbabilities) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  // The rows run from a mild spread to one of 400. In the first, the shifted values are e^-0.5,
  // e^-1.5 and 1, which sum to about 1.830 and give probabilities of about 0.331, 0.122 and 0.547.
  ASSERT_EQ(NULL, err);
  const struct {
    double mu;
    std::vector<double> v;
  } cases[] = {{1.0, {0.0, -1.0, 0.5}},
               {1.0, {0.0, -40.0, -80.0}},
               {2.0, {-40.0, 0.0, -40.0}},
               {0.7, {0.0, -400.0, -40.0}}};
  for (const auto& c : cases) {
    double vmax = c.v[0];
    for (double v : c.v) vmax = std::max(vmax, v);
    Point p;
    // Subtracting the largest utility keeps each y at 1 or below, so exp cannot overflow. The
    // shift multiplies all terms by one common factor, which cancels in the ratio.
    for (double v : c.v) p.x.push_back(std::exp(v - vmax));
    p.param = {c.mu, c.mu};
    p.mu = c.mu;
    p.available = {1, 1, 1};
    // Only G_i enters the probabilities, so second derivatives are not requested.
    compute(*nl, p, qelFALSE);
    double total = 0.0;
    std::vector<double> yg;
    for (unsigned long i = 0; i < 3; ++i) {
      yg.push_back(p.x[i] * gi(*nl, p, i));
      total += yg.back();
    }
    double logitTotal = 0.0;
    for (double v : c.v) logitTotal += std::exp(c.mu * (v - vmax));
    for (unsigned long i = 0; i < 3; ++i) {
      const double logit = std::exp(c.mu * (c.v[i] - vmax)) / logitTotal;
      // The tolerance scales with the probability itself. A fixed 1e-12 would accept any result
      // for the alternatives whose probability is far smaller than that.
      EXPECT_NEAR(yg[i] / total, logit, 1e-12 * logit)
          << "mu " << c.mu << " alternative " << i;
    }
  }
}

// An alternative whose y value underflowed to 0 (or nearly) has no term:
// all its derivatives are 0, and no other entry becomes a NaN.
TEST_F(NestedLogit, UnderflowedAlternativesGetZeroDerivatives) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  // 1e-320 lies below the smallest normal double, about 2.2e-308, and must be treated like 0.
  for (double tiny : {0.0, 1e-320}) {
    Point p;
    p.x = {tiny, 0.8, 1.0};
    p.param = {1.5, 2.0};
    p.mu = 1.0;
    p.available = {1, 1, 1};
    compute(*nl, p);
    EXPECT_EQ(0.0, gi(*nl, p, 0)) << tiny;
    EXPECT_EQ(0.0, gimu(*nl, p, 0));
    // Row and column are both read, so the zeros have to be stored on either side of the diagonal.
    for (unsigned long j = 0; j < 3; ++j) {
      EXPECT_EQ(0.0, gij(*nl, p, 0, j));
      EXPECT_EQ(0.0, gij(*nl, p, j, 0));
    }
    for (unsigned long k = 0; k < 2; ++k) EXPECT_EQ(0.0, gik(*nl, p, 0, k));
    // The other alternative of the nest sees a nest of one: G_1 = mu y^(mu-1).
    EXPECT_NEAR(1.0, gi(*nl, p, 1), 1e-15);
    // isfinite rejects infinities as well as NaN; a logarithm or a negative power of 0 could bring
    // in either one.
    EXPECT_TRUE(std::isfinite(gik(*nl, p, 1, 0)));
    EXPECT_TRUE(std::isfinite(gij(*nl, p, 1, 1)));
  }
}

TEST_F(NestedLogit, UnavailableAlternativeIsClearedAndRefusedByTheQueries) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  Point p;
  p.x = {0.5, 0.8, 1.0};
  p.param = {1.5, 2.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  compute(*nl, p);
  // Shows that there is a nonzero entry to clear before alternative 1 becomes unavailable.
  EXPECT_NE(0.0, gij(*nl, p, 0, 1));
  p.available = {1, 0, 1};
  compute(*nl, p);
  // A nest of one: G_00 = mu (mu - 1) y^(mu - 2) = 0 at mu = 1.
  EXPECT_NEAR(0.0, gij(*nl, p, 0, 0), 1e-15);
  // The derivatives in mu and in the coefficients answer 0 for an unavailable alternative without
  // an error, while the queries for G_i and G_ij below set one.
  EXPECT_EQ(0.0, gimu(*nl, p, 1));
  EXPECT_EQ(0.0, gik(*nl, p, 1, 0));
  EXPECT_EQ(NULL, err);
  EXPECT_EQ(0.0, gi(*nl, p, 1));
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  clearError();
  gij(*nl, p, 1, 2);
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  clearError();
  // The unavailable alternative is refused as second index just as it was as first.
  gij(*nl, p, 2, 1);
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  clearError();
  // Without second derivatives only G_i is kept.
  p.available = {1, 1, 1};
  compute(*nl, p, qelFALSE);
  EXPECT_NE(0.0, gi(*nl, p, 0));
  EXPECT_EQ(0.0, gij(*nl, p, 0, 0));
  // The previous computation gave 1 + ln 0.5, about 0.31, for this entry, so the 0 shows that old
  // second derivatives are cleared and not left behind.
  EXPECT_EQ(0.0, gimu(*nl, p, 0));
  EXPECT_EQ(0.0, gik(*nl, p, 0, 0));
}

TEST_F(NestedLogit, FixedParametersGetNoDerivative) {
  // The flag 1 fixes mu and N2, while N1 stays free. The parameter vector below still holds both
  // coefficients.
  load("[Mu]\n1 0.5 2 1\n"
       "[NLNests]\nN1 1.5 1 10 0 1 2\nN2 2 1 10 1 3\n"
       "[Model]\n$NL\n");
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  Point p;
  p.x = {0.5, 0.8, 1.3};
  p.param = {1.5, 2.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  compute(*nl, p);
  for (unsigned long i = 0; i < 3; ++i) {
    EXPECT_EQ(0.0, gimu(*nl, p, i));
    EXPECT_EQ(0.0, gik(*nl, p, i, 1));
  }
  // The free coefficient of N1 still gets its derivative, so the zeros above come from the fixed
  // flags.
  EXPECT_NE(0.0, gik(*nl, p, 0, 0));
}

// The function serves its derivatives in y and their second derivatives. The value of G and its
// derivatives in mu and the parameters answer 0 and set an error, even after a successful compute.
TEST_F(NestedLogit, ValueAndParameterDerivativesOfGAreRefused) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  Point p;
  p.x = {0.5, 0.8, 1.0};
  p.param = {1.5, 2.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  compute(*nl, p);
  EXPECT_EQ(0.0, nl->evaluate(&p.x, &p.param, &p.mu, p.available, err));
  EXPECT_EQ("Error: This function should not be called", errorText());
  clearError();
  EXPECT_EQ(0.0, nl->getDerivative_mu(&p.x, &p.param, &p.mu, p.available, err));
  EXPECT_EQ("Error: Function getDerivative_mu should not be called",
            errorText());
  clearError();
  EXPECT_EQ(0.0,
            nl->getDerivative_param(0, &p.x, &p.param, &p.mu, p.available, err));
  EXPECT_EQ("Error: Function getDerivative_param should not be called",
            errorText());
  clearError();

  // A pending error is kept by the queries and reported once more.
  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  LogWatch log;
  EXPECT_EQ(0.0, gi(*nl, p, 0));
  EXPECT_EQ(0.0, gij(*nl, p, 0, 1));
  EXPECT_EQ(0.0,
            nl->getDerivative_param(0, &p.x, &p.param, &p.mu, p.available, err));
  EXPECT_EQ(pending, err);
  // One message per query. For getDerivative_param the pending error takes precedence over its own
  // refusal.
  EXPECT_EQ(3, log.count("Error: pending"));
  clearError();

  // The interface's differences meet the refusal of evaluate, or difference
  // a kept value, which does not move.
  EXPECT_EQ(0.0, nl->getDerivative_xi_finDiff(0, &p.x, &p.param, &p.mu,
                                             p.available, err));
  EXPECT_EQ("Error: This function should not be called", errorText());
  clearError();
  // This differences G_i, which stays as the last compute left it whatever point is passed, so the
  // result is exactly 0 with no error. Such a difference says nothing about the true G_ij.
  EXPECT_EQ(0.0, nl->getSecondDerivative_xi_xj_finDiff(0, 1, &p.x, &p.param,
                                                       &p.mu, p.available, err));
  EXPECT_EQ(NULL, err);
}

TEST_F(NestedLogit, FirstComputationWithAPendingErrorIsRepeated) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  Point p;
  p.x = {0.5, 0.8, 1.0};
  p.param = {1.0, 1.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  err = new qelErrMiscError("pending");
  // Called directly, because the compute helper asserts that no error is set. The flag stays true,
  // so the work of the first computation is still due at the next call.
  nl->compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
  EXPECT_EQ(qelTRUE, nl->isFirstTime());
  clearError();
  compute(*nl, p);
  EXPECT_EQ(qelFALSE, nl->isFirstTime());
  // mu = mu_m = 1: G_i = 1 exactly.
  EXPECT_EQ(1.0, gi(*nl, p, 0));
}

}  // namespace

namespace {

TEST_F(NestedLogit, TooShortParameterVectorIsRefused) {
  load(twoNests);
  std::unique_ptr<qelNL> nl = build();
  ASSERT_EQ(NULL, err);
  Point p;
  p.x = {0.5, 0.8, 1.0};
  p.param = {1.5};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  // Two nests need two coefficients. The refusal comes before the first-time flag is changed, so a
  // later call with a full vector still counts as the first.
  nl->compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
  EXPECT_EQ(
      "Error: The nested logit function has 2 nest coefficients but the model "
      "parameters hold 1 values",
      errorText());
  EXPECT_EQ(qelTRUE, nl->isFirstTime());
}

}  // namespace

namespace {

TEST_F(NestedLogit, OtherModelTypesAreRefusedByTheNestAssignment) {
  for (const char* type : {"$CNL", "$NGEV"}) {
    // The $CNL model is given nests and an alpha for each of the three alternatives, while $NGEV
    // gets no section of its own.
    const std::string cnl = std::string(type) == "$CNL"
                                ? "[CNLNests]\nN1 2 1 10 0\n[CNLAlpha]\n"
                                  "A1 N1 1 0 1 0\nA2 N1 1 0 1 0\n"
                                  "A3 N1 1 0 1 0\n"
                                : "";
    reload("[Mu]\n1 0.5 2 0\n" + cnl + "[Model]\n" + type + "\n");
    std::unique_ptr<qelNL> nl = build();
    // The specification itself loads; the error arises when the function asks for nests that
    // belong to another type of model.
    EXPECT_EQ("Error: Not a nested logit model", errorText()) << type;
    clearError();
  }
}

}  // namespace
