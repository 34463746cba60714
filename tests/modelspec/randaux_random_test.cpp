// Random coefficients after reading: draws, descriptors, linear
// expressions with covariances, the rewritten utilities, and the
// variances and covariances reported from the estimates.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../foundation/recordingScreen.h"
#include "indexing_testHelpers.h"
#include "qelArithRandom.h"
#include "qelEstimationResult.h"
#include "qelModelSpec.h"
#include "qelMyMatrix.h"
#include "testSupport.h"

namespace {

const std::vector<std::string> kColumns = {"CHOICE", "AV1",   "AV2",
                                           "TIME1",  "TIME2", "COST1",
                                           "COST2",  "ID",    "X"};

struct Term {
  std::string beta;
  std::string x;
  unsigned long xId;
  unsigned long drawId;
  bool isRandom;
};

class RandomCoefficients : public indexingtest::IndexedSpec {
 protected:
  void readFixture(const std::string& file, const std::string& extra = "",
                   const std::vector<std::string>& columns = kColumns) {
    readModel(kestrumtest::readFile(kestrumtest::dataFile("randaux/" + file)) +
                  "\n" + extra,
              columns);
  }

  // The random-coefficient node of the first random term of alternative
  // userId as written.
  qelArithRandom* nodeOf(unsigned long userId, const std::string& name) {
    std::list<qelUtilTerm>* formula = spec->getUtilFormula(userId, err);
    EXPECT_TRUE(formula != NULL);
    if (formula == NULL) return NULL;
    for (const qelUtilTerm& t : *formula) {
      if (t.randomCoefficient != NULL &&
          spec->buildRandomName(t.randomCoefficient->getLocationParameter(),
                                t.randomCoefficient->getScaleParameter()) ==
              name) {
        return t.randomCoefficient;
      }
    }
    ADD_FAILURE() << "no random term " << name;
    return NULL;
  }

  // (beta, draw) pairs of a node's linear expression; the first term's
  // draw is its attribute name.
  std::vector<std::pair<std::string, std::string> > linear(qelArithRandom* n) {
    std::vector<std::pair<std::string, std::string> > out;
    bool first = true;
    for (const qelUtilTerm& t : *n->getLinearExpression()) {
      out.push_back(std::make_pair(
          t.beta, first ? t.x : "draw " + std::to_string(t.xId)));
      first = false;
    }
    return out;
  }

  std::vector<Term> utility(unsigned long userId) {
    std::vector<Term> out;
    std::list<qelUtilTerm>* u = spec->getUtil(userId, err);
    EXPECT_TRUE(u != NULL);
    if (u == NULL) return out;
    for (const qelUtilTerm& t : *u) {
      EXPECT_TRUE(t.randomCoefficient == NULL);
      out.push_back(Term{t.beta, t.x, t.xId, t.drawId, t.isRandom != 0});
    }
    return out;
  }

  unsigned long used(const std::string& name) {
    qelBoolean found = qelFALSE;
    unsigned long id = spec->getUsedAttributeId(name, &found);
    EXPECT_TRUE(found) << name;
    return id;
  }
};

typedef std::vector<std::pair<std::string, std::string> > Linear;

TEST_F(RandomCoefficients, MixedModelDrawsDescriptorsAndCovariances) {
  readFixture("mixed.mod");
  ASSERT_EQ(NULL, err) << errorText();

  EXPECT_EQ(3u, spec->getNbrRandomParameters());
  EXPECT_EQ(3u, spec->getNbrDrawAttributesPerObservation());
  EXPECT_EQ(500u, spec->getNumberOfDraws());

  // Draw ids follow the byte order of the registry names.
  const char* names[] = {"BETA_SIGMA", "GAMMA_TAU", "U_US"};
  for (unsigned long k = 0; k < 3; ++k) {
    qelBoolean found = qelFALSE;
    EXPECT_EQ(k, spec->getRandomAttributeId(names[k], &found)) << names[k];
    EXPECT_TRUE(found);
  }
  const qelDistribType dist[] = {NORMAL_DIST, NORMAL_DIST, UNIF_DIST};
  const qelBoolean panel[] = {qelFALSE, qelTRUE, qelFALSE};
  const qelReal mass[] = {0.0, 0.0, 0.3};
  for (unsigned long k = 0; k < 3; ++k) {
    EXPECT_EQ(dist[k], spec->getDistributionOfDraw(k, err)) << k;
    EXPECT_EQ(panel[k], spec->isDrawPanel(k, err)) << k;
    EXPECT_NEAR(mass[k], spec->getMassAtZero(k, err), 1e-7) << k;
  }
  ASSERT_EQ(NULL, err);

  // GAMMA has the larger id: GAMMA_TAU holds the covariance and takes
  // BETA_SIGMA's draw.
  EXPECT_EQ((Linear{{"BETA", "one"}, {"SIGMA", "draw 0"}}),
            linear(nodeOf(1, "BETA_SIGMA")));
  EXPECT_EQ((Linear{{"GAMMA", "one"},
                    {"TAU", "draw 1"},
                    {"BETA_SIGMA_GAMMA_TAU", "draw 0"}}),
            linear(nodeOf(2, "GAMMA_TAU")));
  EXPECT_EQ((Linear{{"U", "one"}, {"US", "draw 2"}}),
            linear(nodeOf(1, "U_US")));
  // Every occurrence of a coefficient is one node.
  EXPECT_EQ(nodeOf(1, "BETA_SIGMA"), nodeOf(2, "BETA_SIGMA"));

  // The location term of a node carries the constant-one attribute.
  qelBoolean found = qelFALSE;
  qelBetaLikeParameter gamma = spec->getBeta("GAMMA", &found);
  EXPECT_EQ(gamma.id, nodeOf(2, "GAMMA_TAU")->getLinearExpression()->front().betaId);
  EXPECT_EQ(used("one"),
            nodeOf(2, "GAMMA_TAU")->getLinearExpression()->front().xId);

  // The covariance of a pair, in either order; of a coefficient with
  // itself, its scale.
  qelBetaLikeParameter* c = spec->getCovarianceParameter("GAMMA_TAU", "BETA_SIGMA");
  ASSERT_TRUE(c != NULL);
  EXPECT_EQ("BETA_SIGMA_GAMMA_TAU", c->name);
  EXPECT_EQ(c, spec->getCovarianceParameter("BETA_SIGMA", "GAMMA_TAU"));
  ASSERT_TRUE(spec->getCovarianceParameter("U_US", "U_US") != NULL);
  EXPECT_EQ("US", spec->getCovarianceParameter("U_US", "U_US")->name);
  EXPECT_TRUE(spec->getCovarianceParameter("U_US", "BETA_SIGMA") == NULL);
  EXPECT_TRUE(spec->getCovarianceParameter("NONE", "NONE") == NULL);
}

TEST_F(RandomCoefficients, UtilitiesAreRewrittenLocationsFirstDrawsLast) {
  readFixture("mixed.mod");
  ASSERT_EQ(NULL, err) << errorText();
  const unsigned long B = qelBadId;
  std::vector<Term> bus = utility(1);
  std::vector<Term> expectedBus = {
      {"ASC", "X", used("X"), B, false},
      {"BETA", "TIME1", used("TIME1"), B, false},
      {"U", "COST1", used("COST1"), B, false},
      {"SIGMA", "TIME1", used("TIME1"), 0, true},
      {"US", "COST1", used("COST1"), 2, true}};
  std::vector<Term> car = utility(2);
  std::vector<Term> expectedCar = {
      {"GAMMA", "TIME2", used("TIME2"), B, false},
      {"BETA", "TIME2", used("TIME2"), B, false},
      {"D", "COST2", used("COST2"), B, false},
      {"TAU", "TIME2", used("TIME2"), 1, true},
      {"BETA_SIGMA_GAMMA_TAU", "TIME2", used("TIME2"), 0, true},
      {"SIGMA", "TIME2", used("TIME2"), 0, true}};
  for (auto pair : {std::make_pair(&bus, &expectedBus),
                    std::make_pair(&car, &expectedCar)}) {
    ASSERT_EQ(pair.second->size(), pair.first->size());
    for (size_t k = 0; k < pair.first->size(); ++k) {
      const Term& got = (*pair.first)[k];
      const Term& want = (*pair.second)[k];
      EXPECT_EQ(want.beta, got.beta) << k;
      EXPECT_EQ(want.x, got.x) << k;
      EXPECT_EQ(want.xId, got.xId) << k;
      EXPECT_EQ(want.isRandom, got.isRandom) << k;
      if (want.isRandom) {
        EXPECT_EQ(want.drawId, got.drawId) << k;
      }
    }
  }
  // Every term has its beta id; the formulas as written keep the nodes.
  for (const qelUtilTerm& t : *spec->getUtil(2, err)) {
    qelBoolean found = qelFALSE;
    EXPECT_EQ(spec->getBeta(t.beta, &found).id, t.betaId) << t.beta;
  }
  EXPECT_EQ(3u, spec->getUtilFormula(2, err)->size());
}

TEST_F(RandomCoefficients, HolderFollowsTheIdsNotTheNames) {
  // BETA2 sorts after BETA, so BETA2's coefficient holds the covariance
  // although its registry name BETA2_S sorts first ('2' < '_').
  readModel(
      "[Choice] CHOICE\n"
      "[Beta]\nBETA 0 -10 10 0\nBETA2 0 -10 10 0\nS 1 -10 10 0\n"
      "[Utilities]\n1 A AV1 BETA [ S ] * TIME1\n2 B AV2 BETA2 [ S ] * TIME2\n"
      "[ParameterCovariances]\nBETA_S BETA2_S 0.1 -1 1 0\n"
      "[Model]\n$MNL\n",
      kColumns);
  ASSERT_EQ(NULL, err) << errorText();
  qelBoolean found = qelFALSE;
  EXPECT_EQ(0u, spec->getRandomAttributeId("BETA2_S", &found));
  EXPECT_EQ(1u, spec->getRandomAttributeId("BETA_S", &found));
  EXPECT_EQ((Linear{{"BETA2", "one"}, {"S", "draw 0"}, {"BETA_S_BETA2_S", "draw 1"}}),
            linear(nodeOf(2, "BETA2_S")));
  EXPECT_EQ((Linear{{"BETA", "one"}, {"S", "draw 1"}}),
            linear(nodeOf(1, "BETA_S")));
}

TEST_F(RandomCoefficients, CovarianceEntriesThatAreRefused) {
  const std::string head =
      "[Choice] CHOICE\n"
      "[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\nS 1 -10 10 0\n"
      "[Utilities]\n1 A AV1 A [ S ] * TIME1\n2 B AV2 B [ S ] * TIME2\n"
      "[Model]\n$MNL\n";
  const std::pair<std::string, std::string> cases[] = {
      {"[ParameterCovariances]\nX_S B_S 0.1 -1 1 0\n",
       "Unknown random parameter X_S"},
      {"[ParameterCovariances]\nA_S Y_S 0.1 -1 1 0\n",
       "Unknown random parameter Y_S"},
      {"[ParameterCovariances]\nA_S A_S 0.1 -1 1 0\n",
       "Not allowed to define a variance in the covariance section for "
       "variable A_S"},
      {"[Draws]\n0\n",
       "the number of draws ([Draws]) must be positive, not 0"},
  };
  for (const auto& c : cases) {
    SetUp();
    clearError();
    readModel(head + c.first, kColumns);
    ASSERT_TRUE(err != NULL) << c.first;
    EXPECT_NE(std::string::npos, errorText().find(c.second)) << errorText();
  }
}

TEST_F(RandomCoefficients, UniformHolderOfACovarianceEndsTheProcess) {
  // B has the larger id and would hold the covariance: it is uniform.
  const std::string text =
      "[Choice] CHOICE\n"
      "[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\nS 1 -10 10 0\n"
      "[Utilities]\n1 A AV1 A [ S ] * TIME1\n2 B AV2 B { S } * TIME2\n"
      "[ParameterCovariances]\nA_S B_S 0.1 -1 1 0\n"
      "[Model]\n$MNL\n";
  EXPECT_EXIT(readModel(text, kColumns), ::testing::ExitedWithCode(255),
              "");
}

TEST_F(RandomCoefficients, NormalHolderMayTakeAUniformDraw) {
  const std::string text =
      "[Choice] CHOICE\n"
      "[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\nS 1 -10 10 0\n"
      "[Utilities]\n1 A AV1 A { S } * TIME1\n2 B AV2 B [ S ] * TIME2\n"
      "[ParameterCovariances]\nA_S B_S 0.1 -1 1 0\n"
      "[Model]\n$MNL\n";
  readModel(text, kColumns);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ((Linear{{"B", "one"}, {"S", "draw 1"}, {"A_S_B_S", "draw 0"}}),
            linear(nodeOf(2, "B_S")));
}

TEST_F(RandomCoefficients, CoefficientWithTwoDistributionsIsAnError) {
  // The uniform occurrence has no draw of its own: its term cannot be
  // expanded, and dropping it would change the model.
  readModel(
      "[Choice] CHOICE\n[Beta]\nA 0 -10 10 0\nS 1 -10 10 0\n"
      "[Utilities]\n1 A AV1 A [ S ] * TIME1\n2 B AV2 A { S } * TIME2\n"
      "[Model]\n$MNL\n",
      kColumns);
  ASSERT_TRUE(err != NULL);
  EXPECT_NE(std::string::npos,
            errorText().find(
                "Random parameter A_S cannot have two different distributions"))
      << errorText();
  // Every random node that a utility term holds is the store's (which
  // releases it); the refused uniform one was released by the reader, not
  // left to no owner.
  clearError();
  spec->compute_altIdToInternalId();
  for (unsigned long userId : {1UL, 2UL}) {
    std::list<qelUtilTerm>* utility = spec->getUtil(userId, err);
    ASSERT_TRUE(utility != NULL) << userId;
    for (const qelUtilTerm& t : *utility) {
      EXPECT_TRUE(t.randomCoefficient == NULL ||
                  t.randomCoefficient->isSharedByStore())
          << userId << " " << t.beta;
    }
  }
}

TEST_F(RandomCoefficients, DrawQueriesOutOfRange) {
  readModel(
      "[Choice] CHOICE\n[Beta]\nA 0 -10 10 0\n"
      "[Utilities]\n1 A AV1 A * TIME1\n2 B AV2 A * TIME2\n[Model]\n$MNL\n",
      kColumns);
  ASSERT_EQ(NULL, err) << errorText();
  EXPECT_EQ(0u, spec->getNbrDrawAttributesPerObservation());
  EXPECT_EQ(2, static_cast<int>(spec->getDistributionOfDraw(0, err)));
  ASSERT_TRUE(err != NULL);
  EXPECT_EQ("Value 0 out of range [0,18446744073709551615] ", errorText());
  clearError();
  EXPECT_EQ(qelFALSE, spec->isDrawPanel(0, err));
  EXPECT_TRUE(err != NULL);
  clearError();
  EXPECT_EQ(0.0, spec->getMassAtZero(0, err));
  EXPECT_TRUE(err != NULL);
  clearError();
  qelBoolean found = qelTRUE;
  EXPECT_EQ(qelBadId, spec->getIdSnpAttribute(&found));
  EXPECT_FALSE(found);
  EXPECT_EQ(65535, spec->orderOfSnpTerm(0, err));
  ASSERT_TRUE(err != NULL);
  EXPECT_EQ("Value 0 out of range [0,65535] ", errorText());
}

// ---------------------------------------------------------------------
// Variances and covariances of the random coefficients.

class RandomVarCovar : public RandomCoefficients {
 protected:
  // Reads two normal coefficients with location names `a` and `b`,
  // correlated, sets the estimates and returns the estimation indices of
  // the two scales and of the covariance.
  void readPair(const std::string& a, const std::string& b) {
    readModel("[Choice] CHOICE\n[Beta]\n" + a + " 0 -10 10 0\n" + b +
                  " 0 -10 10 0\nSA 1 -10 10 0\nSB 1 -10 10 0\n"
                  "[Utilities]\n1 A AV1 " +
                  a + " [ SA ] * TIME1\n2 B AV2 " + b +
                  " [ SB ] * TIME2\n"
                  "[ParameterCovariances]\n" +
                  a + "_SA " + b + "_SB 0.1 -1 1 0\n[Model]\n$MNL\n",
              kColumns);
    ASSERT_EQ(NULL, err) << errorText();
  }

  unsigned long index(const std::string& name) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getBeta(name, &found);
    EXPECT_TRUE(found) << name;
    return p.index;
  }

  void setEstimates(const std::map<std::string, double>& values) {
    qelVariables x = spec->getEstimatedCoefficients(err);
    for (const auto& v : values) x[index(v.first)] = v.second;
    spec->setEstimatedCoefficients(&x, err);
    ASSERT_EQ(NULL, err);
  }
};

// V of a pair written as coefficient 1 = m1 + s1 x1 and coefficient 2 =
// m2 + s2 x2 + g x1 (coefficient 2 holding the covariance).
struct PairMoments {
  double var1, var2, cov;
};
PairMoments moments(double s1, double s2, double g) {
  return PairMoments{s1 * s1, s2 * s2 + g * g, g * s1};
}

TEST_F(RandomVarCovar, PairMatchesClosedFormAndDeltaMethod) {
  // Two orders of the names: the holder (larger location id) comes last
  // in the registry (A < B), or first (BETA2_SB < BETA_SA).
  const std::pair<std::string, std::string> namings[] = {{"A", "B"},
                                                         {"BETA", "BETA2"}};
  for (const auto& naming : namings) {
    SetUp();
    clearError();
    readPair(naming.first, naming.second);
    const std::string holder = naming.second + "_SB";
    const std::string other = naming.first + "_SA";
    const std::string covName = other + "_" + holder;
    const double sa = 0.7, sb = -1.3, g = 0.4;
    setEstimates({{"SA", sa}, {"SB", sb}, {covName, g}});

    // A varCovar with distinct entries for the three parameters.
    const unsigned long n = spec->getNbrNonFixedParameters();
    qelMyMatrix vc(n, n, 0.0);
    const unsigned long ia = index("SA"), ib = index("SB"), ig = index(covName);
    const double cov[3][3] = {
        {0.04, 0.01, 0.003}, {0.01, 0.09, -0.02}, {0.003, -0.02, 0.25}};
    const unsigned long idx[3] = {ia, ib, ig};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) vc.rowPtr[idx[i]][idx[j]] = cov[i][j];

    spec->computeVarCovarOfRandomParameters(vc, err);
    ASSERT_EQ(NULL, err);

    PairMoments m = moments(sa, sb, g);
    const auto& var = spec->getVarianceOfRandomParameters();
    const auto& cv = spec->getCovarianceOfRandomParameters();
    ASSERT_EQ(1u, var.count(other));
    ASSERT_EQ(1u, var.count(holder));
    EXPECT_NEAR(m.var1, var.at(other).first, 1e-12) << naming.first;
    EXPECT_NEAR(m.var2, var.at(holder).first, 1e-12) << naming.first;
    ASSERT_EQ(1u, cv.size());
    EXPECT_NEAR(m.cov, cv.begin()->second.first, 1e-12) << naming.first;

    // Delta method with the gradient of each moment taken by central
    // differences over (sa, sb, g).
    auto se = [&](std::function<double(double, double, double)> f) {
      const double h = 1e-6;
      double grad[3];
      double p[3] = {sa, sb, g};
      for (int k = 0; k < 3; ++k) {
        double up[3] = {p[0], p[1], p[2]}, dn[3] = {p[0], p[1], p[2]};
        up[k] += h;
        dn[k] -= h;
        grad[k] = (f(up[0], up[1], up[2]) - f(dn[0], dn[1], dn[2])) / (2 * h);
      }
      double w = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w += grad[i] * cov[i][j] * grad[j];
      return std::sqrt(w);
    };
    EXPECT_NEAR(se([](double a, double b, double c) { return moments(a, b, c).var1; }),
                var.at(other).second, 1e-6);
    EXPECT_NEAR(se([](double a, double b, double c) { return moments(a, b, c).var2; }),
                var.at(holder).second, 1e-6);
    EXPECT_NEAR(se([](double a, double b, double c) { return moments(a, b, c).cov; }),
                cv.begin()->second.second, 1e-6);
    EXPECT_EQ(qelTRUE, spec->getIsVarianceEstimated().at(other));
    EXPECT_EQ(qelTRUE, spec->getIsCovarianceEstimated().begin()->second);
  }
}

TEST_F(RandomVarCovar, SingleCoefficientAndFixedScales) {
  readModel(
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\nS 1 -10 10 0\nF 2 -10 10 1\n"
      "[Utilities]\n1 A AV1 B [ S ] * TIME1\n2 C AV2 B [ F ] * TIME2\n"
      "[Model]\n$MNL\n",
      kColumns);
  ASSERT_EQ(NULL, err) << errorText();
  setEstimates({{"S", -0.5}});
  const unsigned long n = spec->getNbrNonFixedParameters();
  qelMyMatrix vc(n, n, 0.0);
  vc.rowPtr[index("S")][index("S")] = 0.09;
  spec->computeVarCovarOfRandomParameters(vc, err);
  ASSERT_EQ(NULL, err);
  const auto& var = spec->getVarianceOfRandomParameters();
  EXPECT_NEAR(0.25, var.at("B_S").first, 1e-12);
  EXPECT_NEAR(2 * 0.5 * 0.3, var.at("B_S").second, 1e-12);
  EXPECT_EQ(qelTRUE, spec->getIsVarianceEstimated().at("B_S"));
  // The fixed scale: its variance is reported without standard error.
  EXPECT_NEAR(4.0, var.at("B_F").first, 1e-6);
  EXPECT_EQ(qelFALSE, spec->getIsVarianceEstimated().at("B_F"));
}

TEST_F(RandomVarCovar, ScaleSharedByTwoCoefficients) {
  readModel(
      "[Choice] CHOICE\n[Beta]\nA 0 -10 10 0\nB 0 -10 10 0\nS 1 -10 10 0\n"
      "[Utilities]\n1 X AV1 A [ S ] * TIME1\n2 Y AV2 B [ S ] * TIME2\n"
      "[Model]\n$MNL\n",
      kColumns);
  ASSERT_EQ(NULL, err) << errorText();
  setEstimates({{"S", 2.0}});
  const unsigned long n = spec->getNbrNonFixedParameters();
  qelMyMatrix vc(n, n, 0.0);
  vc.rowPtr[index("S")][index("S")] = 0.01;
  spec->computeVarCovarOfRandomParameters(vc, err);
  ASSERT_EQ(NULL, err);
  for (const char* name : {"A_S", "B_S"}) {
    EXPECT_NEAR(4.0, spec->getVarianceOfRandomParameters().at(name).first,
                1e-12);
    EXPECT_NEAR(2 * 2.0 * 0.1,
                spec->getVarianceOfRandomParameters().at(name).second, 1e-12);
  }
}

// Each variance and covariance of the random coefficients reads the
// figures of the parameters it is derived from, as the reports give them
// (qelEstimationResult::figureOf), and is decided once: withheld where one
// of them has no figure; a standard error of 0 without a t-test where
// nothing free moves it (its parameters held at their bounds, their rows
// zeros) or where it lies within the rounding of the entry (no t-test
// beyond 1e10); withheld, with the words that end the diagnostic, where
// its delta-method variance is negative beyond its rounding (a matrix
// that is no variance along the pair); its figure otherwise. SA = 0.7,
// SB = -1.3, g = 0.4: var(A) = SA^2, var(B) = SB^2 + g^2, cov = g SA.
TEST_F(RandomVarCovar, EachEntryReadsTheFiguresOfItsParameters) {
  using Figure = qelEstimationResult::Figure;
  const struct {
    const char* what;
    // The variances of SA, SB and g, and the covariance of SA and g.
    double vsa, vsb, vg, sag;
    std::vector<std::string> held;
    std::vector<std::string> notIdentified;
    Figure a, b, cov;
  } cases[] = {
      {"every figure", 0.04, 0.09, 0.25, 0.003, {}, {},
       Figure::Tested, Figure::Tested, Figure::Tested},
      {"SA held at its bound", 0.0, 0.09, 0.25, 0.0, {"SA"}, {},
       Figure::Zero, Figure::Tested, Figure::Tested},
      {"g not identified", 0.04, 0.09, 0.0, 0.0, {}, {"G"},
       Figure::Tested, Figure::Withheld, Figure::Withheld},
      {"SA within the rounding of its variance", 1e-26, 0.09, 0.25, 0.0, {},
       {}, Figure::Zero, Figure::Tested, Figure::Tested},
      // SA and g correlated beyond one: J S J' of the covariance is
      // SA^2 vg + g^2 vsa + 2 SA g sag = 0.49 - 0.16 ... < 0.
      {"a covariance that is no variance", 0.04, 0.09, 0.25, -0.4, {}, {},
       Figure::Tested, Figure::Tested, Figure::Withheld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    clearError();
    readPair("A", "B");
    const std::string covName = "A_SA_B_SB";
    setEstimates({{"SA", 0.7}, {"SB", -1.3}, {covName, 0.4}});
    const unsigned long n = spec->getNbrNonFixedParameters();
    const std::map<std::string, unsigned long> at = {
        {"SA", index("SA")}, {"SB", index("SB")}, {"G", index(covName)}};
    qelMyMatrix vc(n, n, 0.0);
    vc.rowPtr[at.at("SA")][at.at("SA")] = c.vsa;
    vc.rowPtr[at.at("SB")][at.at("SB")] = c.vsb;
    vc.rowPtr[at.at("G")][at.at("G")] = c.vg;
    vc.rowPtr[at.at("SA")][at.at("G")] = vc.rowPtr[at.at("G")][at.at("SA")] =
        c.sag;
    qelEstimationResult r;
    r.setVarCovar(&vc, qelTRUE);
    for (const std::string& h : c.held) r.heldAtBounds.push_back(at.at(h));
    for (const std::string& u : c.notIdentified) {
      r.notIdentified.push_back(at.at(u));
    }
    spec->setEstimationResults(r);
    ScreenConnection connection;
    spec->computeVarCovarOfRandomParameters(err);
    ASSERT_EQ(NULL, err) << errorText();
    EXPECT_EQ(c.a, spec->figureOfRandomVariance("A_SA"));
    EXPECT_EQ(c.b, spec->figureOfRandomVariance("B_SB"));
    EXPECT_EQ(c.cov, spec->figureOfRandomCovariance(
                         spec->getCovarianceOfRandomParameters().begin()->first));
    // Held at its bound, SA's variance has a standard error of exactly 0.
    if (!c.held.empty()) {
      EXPECT_EQ(0.0, spec->getVarianceOfRandomParameters().at("A_SA").second);
    }
    // The words of a delta-method variance that is none, said once into
    // the record whichever report asks again; none where the parameters'
    // own words say it.
    const bool said = c.cov == Figure::Withheld && c.notIdentified.empty();
    const char* word = "A_SA and B_SB a delta-method variance that is "
                       "negative beyond its rounding";
    EXPECT_EQ(said ? 1 : 0, connection.screen.count(word));
    spec->computeVarCovarOfRandomParameters(err);
    EXPECT_EQ(said ? 1 : 0, connection.screen.count(word));
  }
}

TEST_F(RandomVarCovar, NothingEstimatedStoresNothing) {
  readModel(
      "[Choice] CHOICE\n[Beta]\nB 0 -10 10 0\nF 2 -10 10 1\n"
      "[Utilities]\n1 A AV1 B [ F ] * TIME1\n2 C AV2 B * TIME2\n[Model]\n$MNL\n",
      kColumns);
  ASSERT_EQ(NULL, err) << errorText();
  const unsigned long n = spec->getNbrNonFixedParameters();
  qelMyMatrix vc(n, n, 1.0);
  spec->computeVarCovarOfRandomParameters(vc, err);
  EXPECT_EQ(NULL, err);
  EXPECT_TRUE(spec->getVarianceOfRandomParameters().empty());
  EXPECT_TRUE(spec->getCovarianceOfRandomParameters().empty());
}

}  // namespace
