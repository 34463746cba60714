// The cross-nested logit generating function: worked values, derivatives
// against central differences of the closed form, agreement with the
// nested logit, refusals, and the specification's check that every
// alternative has an alpha.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gev_testHelpers.h"
#include "qelCNL.h"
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

class CrossNested : public gevtest::GevSpec {
 protected:
  void compute(qelGEV& g, const Point& p, qelBoolean second = qelTRUE) {
    g.compute(&p.x, &p.param, &p.mu, p.available, second, err);
    ASSERT_EQ(NULL, err) << errorText();
  }
  double gi(qelGEV& g, const Point& p, unsigned long i) {
    return g.getDerivative_xi(i, &p.x, &p.param, &p.mu, p.available, err);
  }
  double gij(qelGEV& g, const Point& p, unsigned long i, unsigned long j) {
    return g.getSecondDerivative_xi_xj(i, j, &p.x, &p.param, &p.mu,
                                       p.available, err);
  }
  double gimu(qelGEV& g, const Point& p, unsigned long i) {
    return g.getSecondDerivative_xi_mu(i, &p.x, &p.param, &p.mu, p.available,
                                       err);
  }
  double gik(qelGEV& g, const Point& p, unsigned long i, unsigned long k) {
    return g.getSecondDerivative_param(i, k, &p.x, &p.param, &p.mu,
                                       p.available, err);
  }
};

// One nest N1 with A1 and A2 (the worked example), and A3 alone in N2.
// Positions: N1 0, N2 1, N1_A1 2, N1_A2 3, N2_A3 4.
const char* const workedExample =
    "[Mu]\n1 0.5 2 0\n"
    "[CNLNests]\nN1 2 1 10 0\nN2 2 1 10 0\n"
    "[CNLAlpha]\nA1 N1 1 0 1 0\nA2 N1 1 0 1 0\nA3 N2 1 0 1 0\n"
    "[Model]\n$CNL\n";

TEST_F(CrossNested, WorkedExample) {
  load(workedExample);
  qelCNL cnl;
  EXPECT_EQ("Cross-Nested Logit Model", cnl.getModelName());
  EXPECT_EQ(5ul, cnl.getNbrParameters());
  Point p;
  p.x = {1.0, 1.0, 1.0};
  p.param = {2.0, 2.0, 1.0, 1.0, 1.0};
  p.mu = 1.0;
  p.available = {1, 1, 0};
  compute(cnl, p);
  EXPECT_EQ(qelFALSE, cnl.isFirstTime());
  const double s = 0.353553390593;
  for (unsigned long i = 0; i < 2; ++i) {
    EXPECT_NEAR(0.707106781187, gi(cnl, p, i), 1e-12);
    EXPECT_NEAR(0.952171317054, gimu(cnl, p, i), 1e-12);
    for (unsigned long j = 0; j < 2; ++j) {
      EXPECT_NEAR(i == j ? s : -s, gij(cnl, p, i, j), 1e-12);
    }
  }
  const std::vector<std::vector<double> > rows = {
      {-0.122532267934, 0.0, 1.06066017178, -0.353553390593, 0.0},
      {-0.122532267934, 0.0, -0.353553390593, 1.06066017178, 0.0}};
  for (unsigned long i = 0; i < 2; ++i) {
    for (unsigned long k = 0; k < 5; ++k) {
      EXPECT_NEAR(rows[i][k], gik(cnl, p, i, k), 1e-11) << i << " " << k;
    }
  }

  // Alternative 1 unavailable: a nest of one.
  p.available = {1, 0, 0};
  compute(cnl, p);
  EXPECT_NEAR(1.0, gi(cnl, p, 0), 1e-15);
  EXPECT_EQ(0.0, gij(cnl, p, 0, 0));
  EXPECT_NEAR(1.0, gimu(cnl, p, 0), 1e-15);
  EXPECT_EQ(0.0, gimu(cnl, p, 1));
  const std::vector<double> row0 = {0.0, 0.0, 1.0, 0.0, 0.0};
  for (unsigned long k = 0; k < 5; ++k) {
    EXPECT_NEAR(row0[k], gik(cnl, p, 0, k), 1e-15) << k;
    EXPECT_EQ(0.0, gik(cnl, p, 1, k)) << k;
  }
  EXPECT_EQ(NULL, err);
  LogWatch log;
  EXPECT_EQ(0.0, gi(cnl, p, 1));
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  EXPECT_EQ(1, log.count("Alt. 1 is not available"));
  clearError();
  gij(cnl, p, 2, 1);
  EXPECT_EQ("Error: Alt. 2 is not available", errorText());
  clearError();
  gij(cnl, p, 0, 1);
  EXPECT_EQ("Error: Alt. 1 is not available", errorText());
  clearError();

  // Without second derivatives only G_i is kept.
  p.available = {1, 1, 0};
  compute(cnl, p, qelFALSE);
  EXPECT_NEAR(0.707106781187, gi(cnl, p, 0), 1e-12);
  EXPECT_EQ(0.0, gij(cnl, p, 0, 1));
  EXPECT_EQ(0.0, gimu(cnl, p, 0));
  EXPECT_EQ(0.0, gik(cnl, p, 0, 2));
}

// A2 in both nests. Positions: N1 0, N2 1, N1_A1 2, N1_A2 3, N2_A2 4,
// N2_A3 5.
const char* const overlapping =
    "[Mu]\n1 0.5 2 0\n"
    "[CNLNests]\nN2 2 1 10 0\nN1 1.5 1 10 0\n"
    "[CNLAlpha]\nA1 N1 1 0 1 0\nA2 N1 0.5 0 1 0\nA2 N2 0.5 0 1 0\n"
    "A3 N2 1 0 1 0\n"
    "[Model]\n$CNL\n";

const Structure overlappingStructure = {{{2, 3, -1}, {-1, 4, 5}}};

TEST_F(CrossNested, DerivativesAgreeWithTheClosedForm) {
  load(overlapping);
  for (unsigned long m = 0; m < 2; ++m) {
    for (unsigned long i = 0; i < 3; ++i) {
      const long id = overlappingStructure.alphaOf[m][i];
      EXPECT_EQ(id < 0 ? qelBadId : static_cast<unsigned long>(id),
                spec->getIdCnlAlpha(m, i));
    }
  }
  qelCNL cnl;
  std::mt19937 gen(2718);
  std::uniform_real_distribution<double> xs(0.05, 2.0), mus(0.5, 1.5),
      nestMus(1.0, 3.0), alphas(0.2, 1.0);
  const std::vector<std::vector<short> > availabilities = {
      {1, 1, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 0}};
  for (int trial = 0; trial < 16; ++trial) {
    Point p;
    p.x = {xs(gen), xs(gen), xs(gen)};
    p.param = {nestMus(gen), nestMus(gen), alphas(gen),
               alphas(gen),  alphas(gen),  alphas(gen)};
    p.mu = mus(gen);
    p.available = availabilities[trial % availabilities.size()];
    compute(cnl, p);
    for (unsigned long i = 0; i < 3; ++i) {
      if (!p.available[i]) continue;
      auto G = [&](const Point& q) { return closedG(overlappingStructure, q); };
      auto Gi = [&](const Point& q) {
        return closedGi(overlappingStructure, q, i);
      };
      const std::string at = "trial " + std::to_string(trial) + " i " +
                             std::to_string(i);
      expectClose(gi(cnl, p, i),
                  central(G, p, [i](Point& q) -> double& { return q.x[i]; }),
                  "G_i " + at);
      for (unsigned long j = 0; j < 3; ++j) {
        if (!p.available[j]) continue;
        expectClose(gij(cnl, p, i, j),
                    central(Gi, p, [j](Point& q) -> double& { return q.x[j]; }),
                    "G_ij " + at + " j " + std::to_string(j));
      }
      expectClose(gimu(cnl, p, i),
                  central(Gi, p, [](Point& q) -> double& { return q.mu; }),
                  "G_i,mu " + at);
      for (unsigned long k = 0; k < 6; ++k) {
        expectClose(
            gik(cnl, p, i, k),
            central(Gi, p, [k](Point& q) -> double& { return q.param[k]; }),
            "G_i,k " + at + " k " + std::to_string(k));
      }
    }
  }
  EXPECT_EQ(NULL, err);
}

// An alpha on its bound 0: the derivative of G_i along it is that of the
// function there, the limit of alpha^(mu_m / mu - 1) times the rest: for a
// nest whose coefficient equals mu, the alternative of weight 0 still
// moves G_i with its alpha; above mu the derivative is 0. Against a
// forward difference of the closed form (the alpha cannot go below 0),
// of the first order in the step.
TEST_F(CrossNested, AnAlphaOnItsBoundZeroKeepsItsDerivative) {
  load(overlapping);
  qelCNL cnl;
  for (const double nest : {1.0, 2.0}) {
    SCOPED_TRACE(testing::Message() << "mu_N1 " << nest);
    Point p;
    p.x = {0.7, 1.3, 0.4};
    p.param = {nest, 2.0, 1.0, 0.0, 0.5, 1.0};
    p.mu = 1.0;
    p.available = {1, 1, 1};
    compute(cnl, p);
    for (unsigned long i = 0; i < 3; ++i) {
      const double h = 1e-7;
      Point moved = p;
      moved.param[3] = h;
      const double forward = (closedGi(overlappingStructure, moved, i) -
                              closedGi(overlappingStructure, p, i)) /
                             h;
      const double analytic = gik(cnl, p, i, 3);
      EXPECT_NEAR(forward, analytic, 1e-5 * (1.0 + std::fabs(forward)))
          << "i " << i;
      if (nest == 1.0 && i == 1) {
        EXPECT_NE(0.0, analytic);
      }
    }
  }
  EXPECT_EQ(NULL, err);
}

// Below mu, alpha^(mu_m / mu - 1) grows without bound as alpha goes to 0,
// and the term of an alpha at 0 is skipped, as every term with a zero
// factor is: the derivative along it is 0 (no forward difference tells
// it), while every other derivative is that of the closed form there. An
// alpha a rounding below its bound 0, where an optimiser's step may end
// and where its power is 0, takes every derivative of the point at 0: for
// a nest coefficient equal to mu or above it, the forward difference from
// 0 along it, which a twin alpha at exactly 0 gets.
TEST_F(CrossNested, AnAlphaAtZeroBelowMuOrJustBelowZero) {
  load(overlapping);
  qelCNL cnl;
  struct Case {
    double nest;
    double alpha;
  };
  const Case cases[] = {
      {0.8, 0.0}, {0.8, -1e-33}, {1.0, -1e-33}, {2.0, -1e-33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mu_N1 " << c.nest << ", N1_A2 "
                                    << c.alpha);
    Point p;
    p.x = {0.7, 1.3, 0.4};
    p.param = {c.nest, 2.0, 1.0, c.alpha, 0.5, 1.0};
    p.mu = 1.0;
    p.available = {1, 1, 1};
    Point onBound = p;
    onBound.param[3] = 0.0;
    compute(cnl, p);
    for (unsigned long i = 0; i < 3; ++i) {
      auto Gi = [&](const Point& q) {
        return closedGi(overlappingStructure, q, i);
      };
      const std::string at = "i " + std::to_string(i);
      expectClose(gi(cnl, p, i), Gi(onBound), "G_i " + at);
      for (unsigned long j = 0; j < 3; ++j) {
        expectClose(
            gij(cnl, p, i, j),
            central(Gi, onBound, [j](Point& q) -> double& { return q.x[j]; }),
            "G_ij " + at + " j " + std::to_string(j));
      }
      expectClose(
          gimu(cnl, p, i),
          central(Gi, onBound, [](Point& q) -> double& { return q.mu; }),
          "G_i,mu " + at);
      for (unsigned long k = 0; k < 6; ++k) {
        if (k == 3) continue;
        expectClose(gik(cnl, p, i, k),
                    central(Gi, onBound,
                            [k](Point& q) -> double& { return q.param[k]; }),
                    "G_i,k " + at + " k " + std::to_string(k));
      }
      const double alongAlpha = gik(cnl, p, i, 3);
      if (c.nest < 1.0) {
        EXPECT_EQ(0.0, alongAlpha) << at;
        continue;
      }
      const double h = 1e-7;
      Point moved = onBound;
      moved.param[3] = h;
      const double forward = (Gi(moved) - Gi(onBound)) / h;
      EXPECT_NEAR(forward, alongAlpha, 1e-5 * (1.0 + std::fabs(forward))) << at;
    }
  }
  EXPECT_EQ(NULL, err);
}

TEST_F(CrossNested, FixedParametersGetNoDerivative) {
  load("[Mu]\n1 0.5 2 1\n"
       "[CNLNests]\nN1 1.5 1 10 1\nN2 2 1 10 0\n"
       "[CNLAlpha]\nA1 N1 1 0 1 0\nA2 N1 0.5 0 1 1\nA2 N2 0.5 0 1 0\n"
       "A3 N2 1 0 1 0\n"
       "[Model]\n$CNL\n");
  qelCNL cnl;
  Point p;
  p.x = {0.5, 0.8, 1.3};
  p.param = {1.5, 2.0, 1.0, 0.5, 0.5, 1.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  compute(cnl, p);
  for (unsigned long i = 0; i < 3; ++i) {
    EXPECT_EQ(0.0, gimu(cnl, p, i));
    EXPECT_EQ(0.0, gik(cnl, p, i, 0));
    EXPECT_EQ(0.0, gik(cnl, p, i, 3));
  }
  EXPECT_NE(0.0, gik(cnl, p, 1, 1));
  EXPECT_NE(0.0, gik(cnl, p, 1, 4));
}

// With one alpha of 1 per alternative, the cross-nested function is the
// nested logit function of the same nests and coefficients.
TEST_F(CrossNested, OneAlphaOfOnePerAlternativeIsTheNestedLogit) {
  const std::vector<Point> points = [] {
    std::vector<Point> v;
    const std::vector<std::vector<double> > xs = {
        {0.3, 1.0, 0.7}, {1.0, 4.2e-18, 0.02}, {0.9, 0.1, 1.0}};
    const std::vector<std::vector<short> > av = {
        {1, 1, 1}, {1, 1, 1}, {0, 1, 1}};
    for (unsigned long n = 0; n < xs.size(); ++n) {
      Point p;
      p.x = xs[n];
      p.param = {1.8, 2.5, 1.0, 1.0, 1.0};
      p.mu = 0.9;
      p.available = av[n];
      v.push_back(p);
    }
    return v;
  }();
  struct Values {
    std::vector<double> all;
  };
  auto collect = [&](qelGEV& g, const Point& p) {
    Values v;
    for (unsigned long i = 0; i < 3; ++i) {
      if (!p.available[i]) continue;
      v.all.push_back(gi(g, p, i));
      v.all.push_back(gimu(g, p, i));
      for (unsigned long j = 0; j < 3; ++j) {
        if (p.available[j]) v.all.push_back(gij(g, p, i, j));
      }
      for (unsigned long k = 0; k < 2; ++k) v.all.push_back(gik(g, p, i, k));
    }
    return v;
  };

  load("[Mu]\n1 0.5 2 0\n"
       "[NLNests]\nN1 1.8 1 10 0 1 2\nN2 2.5 1 10 0 3\n"
       "[Model]\n$NL\n");
  std::unique_ptr<qelNL> nl(new qelNL(err));
  ASSERT_EQ(NULL, err) << errorText();
  std::vector<Values> nested;
  for (const Point& p : points) {
    Point q = p;
    q.param.resize(2);
    compute(*nl, q);
    nested.push_back(collect(*nl, q));
  }

  reload("[Mu]\n1 0.5 2 0\n"
         "[CNLNests]\nN1 1.8 1 10 0\nN2 2.5 1 10 0\n"
         "[CNLAlpha]\nA1 N1 1 0 1 0\nA2 N1 1 0 1 0\nA3 N2 1 0 1 0\n"
         "[Model]\n$CNL\n");
  qelCNL cnl;
  for (unsigned long n = 0; n < points.size(); ++n) {
    compute(cnl, points[n]);
    const Values cross = collect(cnl, points[n]);
    ASSERT_EQ(nested[n].all.size(), cross.all.size());
    for (unsigned long k = 0; k < cross.all.size(); ++k) {
      EXPECT_NEAR(nested[n].all[k], cross.all[k],
                  1e-12 * std::fabs(nested[n].all[k]) + 1e-14)
          << "point " << n << " value " << k;
    }
  }
  EXPECT_EQ(NULL, err);
}

TEST_F(CrossNested, UnsupportedOperationsAreRefused) {
  load(workedExample);
  qelCNL cnl;
  Point p;
  p.x = {1.0, 1.0, 1.0};
  p.param = {2.0, 2.0, 1.0, 1.0, 1.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  const struct {
    std::function<double()> call;
    const char* text;
  } cases[] = {
      {[&] { return cnl.evaluate(&p.x, &p.param, &p.mu, p.available, err); },
       "Error: This function should not be called"},
      {[&] {
         return cnl.getDerivative_mu(&p.x, &p.param, &p.mu, p.available, err);
       },
       "Error: Function getDerivative_mu should not be called"},
      {[&] {
         return cnl.getDerivative_param(0, &p.x, &p.param, &p.mu, p.available,
                                        err);
       },
       "Error: Function getDerivative_param should not be called"},
      {[&] {
         return cnl.getSecondDerivative_param_finDiff(0, 0, &p.x, &p.param,
                                                      &p.mu, p.available, err);
       },
       "Error: Function getDerivative_param should not be called"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(0.0, c.call());
    EXPECT_EQ(c.text, errorText());
    clearError();
  }
  std::ostringstream out;
  LogWatch log;
  cnl.generateCppCode(out, qelTRUE, err);
  EXPECT_EQ("", out.str());
  EXPECT_EQ("Error: CNL: not yet implemented", errorText());
  EXPECT_EQ(1, log.count("CNL: not yet implemented"));
}

TEST_F(CrossNested, FirstComputationWithAPendingErrorIsRepeated) {
  load(workedExample);
  qelCNL cnl;
  Point p;
  p.x = {1.0, 1.0, 1.0};
  p.param = {1.0, 1.0, 1.0, 1.0, 1.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  qelError* pending = new qelErrMiscError("pending");
  err = pending;
  LogWatch log;
  cnl.compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
  EXPECT_EQ(pending, err);
  EXPECT_EQ(qelTRUE, cnl.isFirstTime());
  EXPECT_EQ(1, log.count("Error: pending"));
  // getSecondDerivative_xi_mu keeps a pending error; the other getters
  // serve their tables whatever err holds. At x = 1 and every coefficient 1,
  // G_1 = 2^(1/mu_1 - 1) x_1^(mu_1 - 1): G_1 = 1, dG_1/dmu_1 = -ln 2.
  clearError();
  compute(cnl, p);
  err = pending = new qelErrMiscError("pending");
  EXPECT_EQ(0.0, gimu(cnl, p, 0));
  EXPECT_EQ(pending, err);
  EXPECT_NEAR(1.0, gi(cnl, p, 0), 1e-15);
  EXPECT_NEAR(-std::log(2.0), gik(cnl, p, 0, 0), 1e-15);
  EXPECT_EQ(pending, err);
  clearError();
  EXPECT_NEAR(1.0, gi(cnl, p, 0), 1e-15);
}

TEST_F(CrossNested, AlternativeWithoutAlphaIsRefusedWhenTheModelIsRead) {
  readModel(gevtest::modelText("[Mu]\n1 0.5 2 0\n"
                               "[CNLNests]\nN1 2 1 10 0\n"
                               "[CNLAlpha]\nA1 N1 1 0 1 0\nA3 N1 1 0 1 0\n"
                               "[Model]\n$CNL\n"),
            {"CHOICE", "X", "AV1", "AV2", "AV3"});
  EXPECT_EQ(
      "Error: Alternative A2 (id 2) has no alpha in any nest of the "
      "cross-nested logit model",
      errorText());
}

}  // namespace

namespace {

// A parameter vector shorter than the model's parameters is refused at the
// set-up instead of being read past its end.
TEST_F(CrossNested, TooShortParameterVectorIsRefused) {
  load(workedExample);
  qelCNL cnl;
  Point p;
  p.x = {1.0, 1.0, 1.0};
  p.param = {2.0, 2.0, 1.0, 1.0};
  p.mu = 1.0;
  p.available = {1, 1, 1};
  cnl.compute(&p.x, &p.param, &p.mu, p.available, qelTRUE, err);
  EXPECT_EQ(
      "Value 4 out of range [0,4] position of a parameter of the "
      "cross-nested logit model in the vector of model parameters",
      errorText());
  EXPECT_EQ(qelTRUE, cnl.isFirstTime());
}

}  // namespace
