// Automatic scaling: scales of coefficients and attributes, scaling and
// unscaling of the coefficients and of matrices over the estimation
// vector. Scaling must never change the estimates.

#include <cmath>
#include <map>

#include "estside_testHelpers.h"
#include "qelArithVariable.h"
#include "qelLinearConstraint.h"
#include "qelMyMatrix.h"

using estsidetest::EstSpec;

namespace {

const std::vector<std::string> scalingColumns = {
    "X", "Y", "COST", "COST2", "TIME", "ONE", "CHOICE",
    "AV1", "AV2", "AV3", "AV4"};

// Levels of magnitude of the sample, by attribute name.
const std::map<std::string, qelReal> levelOf = {
    {"X", 1},       {"Y", 100},   {"COST", 100},
    {"COST2", 1000}, {"TIME", 10}, {"ONE", 1}};

// Values of the attributes in one observation.
const std::map<std::string, qelReal> valueOf = {
    {"X", 0.7},      {"Y", 130},   {"COST", 250},
    {"COST2", 3100}, {"TIME", 42}, {"ONE", 1}};

class Scaling : public EstSpec {
 protected:
  void SetUp() override {
    EstSpec::SetUp();
    indexFile("scaling.mod", scalingColumns);
    levels.assign(spec->getNbrUsedAttributes(), 1.0);
    for (const auto& l : levelOf) levels[usedId(l.first)] = l.second;
  }
  unsigned long usedId(const std::string& name) {
    qelBoolean found = qelFALSE;
    unsigned long id = spec->getUsedAttributeId(name, &found);
    EXPECT_TRUE(found) << name;
    return id;
  }
  qelReal betaScale(const std::string& name) {
    // The scale shows as the factor between the scaled and the unscaled
    // record.
    return beta(name).upperBound / 10.0;
  }
  // Every term of every utility, as beta value times attribute value,
  // with the attributes divided by their scales when `scaled`.
  std::vector<qelReal> termValues(bool scaled) {
    std::vector<qelReal> v;
    const qelVariables* attrScale = spec->getAttributesScale();
    for (unsigned long userId = 1; userId <= 4; ++userId) {
      for (const qelUtilTerm& t : *spec->getUtil(userId, err)) {
        qelReal x = valueOf.at(t.x);
        if (scaled) x /= (*attrScale)[t.xId];
        v.push_back(beta(t.beta).estimated * x);
      }
    }
    EXPECT_EQ(NULL, err) << errorText();
    return v;
  }
  void scaleAll() {
    spec->automaticScaling = qelTRUE;
    spec->identifyScales(&levels, err);
    ASSERT_EQ(NULL, err) << errorText();
    spec->scaleBetaParameters();
  }
  qelVariables levels;
};

TEST_F(Scaling, CoefficientsAndAttributesJoinedByTermsShareOneScale) {
  const qelVariables levelsBefore = levels;
  spec->automaticScaling = qelTRUE;
  spec->identifyScales(&levels, err);
  ASSERT_EQ(NULL, err) << errorText();
  spec->scaleBetaParameters();
  // X (level 1) is shared by B1 and B2, and B2 multiplies Y (level 100):
  // B1, B2, X and Y all take 100. B3: the larger of COST and COST2. B4 and
  // the fixed BFIX share TIME. ASC multiplies ONE only.
  EXPECT_DOUBLE_EQ(100, betaScale("B1"));
  EXPECT_DOUBLE_EQ(100, betaScale("B2"));
  EXPECT_DOUBLE_EQ(1000, betaScale("B3"));
  EXPECT_DOUBLE_EQ(10, betaScale("B4"));
  EXPECT_DOUBLE_EQ(10, betaScale("BFIX"));
  EXPECT_DOUBLE_EQ(1, betaScale("ASC"));
  const qelVariables& a = *spec->getAttributesScale();
  EXPECT_EQ(100, a[usedId("X")]);
  EXPECT_EQ(100, a[usedId("Y")]);
  EXPECT_EQ(1000, a[usedId("COST")]);
  EXPECT_EQ(1000, a[usedId("COST2")]);
  EXPECT_EQ(10, a[usedId("TIME")]);
  EXPECT_EQ(1, a[usedId("ONE")]);
  EXPECT_EQ(levelsBefore, levels);
}

TEST_F(Scaling, EveryTermKeepsItsValue) {
  const std::vector<qelReal> before = termValues(false);
  scaleAll();
  const std::vector<qelReal> after = termValues(true);
  ASSERT_EQ(before.size(), after.size());
  for (unsigned long k = 0; k < before.size(); ++k) {
    EXPECT_NEAR(before[k], after[k], 1e-12 * std::fabs(before[k])) << k;
  }
}

TEST_F(Scaling, ScalingThenUnscalingGivesTheRecordsBack) {
  const qelBetaLikeParameter b1 = beta("B1");
  const qelBetaLikeParameter bfix = beta("BFIX");
  scaleAll();
  const qelBetaLikeParameter s1 = beta("B1");
  EXPECT_DOUBLE_EQ(50, s1.defaultValue);
  EXPECT_DOUBLE_EQ(-1000, s1.lowerBound);
  EXPECT_DOUBLE_EQ(1000, s1.upperBound);
  EXPECT_DOUBLE_EQ(50, s1.estimated);
  // The optimiser's box is in scaled units.
  EXPECT_DOUBLE_EQ(-1000, spec->getLowerBounds(err)[b1.index]);

  // Scaling twice does not scale twice.
  spec->scaleBetaParameters();
  EXPECT_DOUBLE_EQ(50, beta("B1").estimated);

  spec->unscaleBetaParameters();
  for (const auto& p : {std::make_pair(b1, beta("B1")),
                        std::make_pair(bfix, beta("BFIX"))}) {
    EXPECT_DOUBLE_EQ(p.first.defaultValue, p.second.defaultValue);
    EXPECT_DOUBLE_EQ(p.first.lowerBound, p.second.lowerBound);
    EXPECT_DOUBLE_EQ(p.first.upperBound, p.second.upperBound);
    EXPECT_DOUBLE_EQ(p.first.estimated, p.second.estimated);
  }
}

TEST_F(Scaling, NothingMovesWithoutTheFlag) {
  spec->identifyScales(&levels, err);
  spec->scaleBetaParameters();
  EXPECT_EQ(0.5, beta("B1").estimated);
  EXPECT_EQ(10, beta("B1").upperBound);
}

// The variance-covariance matrix of a scaled run, unscaled, is that of an
// unscaled run: M = D V D with D the scales by index (1 for mu).
TEST_F(Scaling, UnscaledMatrixIsTheMatrixOfTheUnscaledRun) {
  scaleAll();
  const unsigned long n = spec->getNbrNonFixedParameters();
  ASSERT_EQ(6ul, n);  // five free betas and mu
  std::vector<qelReal> d(n, 1.0);
  const std::map<std::string, qelReal> expected = {
      {"B1", 100}, {"B2", 100}, {"B3", 1000}, {"B4", 10}, {"ASC", 1}};
  for (const auto& e : expected) d[beta(e.first).index] = e.second;
  const unsigned long muIndex = spec->getMu(err).index;
  ASSERT_LT(muIndex, n);

  qelMyMatrix m(n, n);
  std::vector<std::vector<qelReal> > v(n, std::vector<qelReal>(n));
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      v[i][j] = (i == j) ? 2.0 + i : 0.1 * (i + j + 1);
      m.rowPtr[i][j] = d[i] * v[i][j] * d[j];
    }
  }
  spec->unscaleMatrix(&m, err);
  ASSERT_EQ(NULL, err);
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = 0; j < n; ++j) {
      EXPECT_NEAR(v[i][j], m.rowPtr[i][j], 1e-12 * std::fabs(v[i][j]))
          << i << "," << j;
    }
  }
  // The covariance of B3 with mu: divided by B3's scale only.
  EXPECT_NEAR(v[beta("B3").index][muIndex],
              m.rowPtr[beta("B3").index][muIndex], 1e-12);

  spec->unscaleMatrix(NULL, err);
  EXPECT_EQ("Error: Pointer to qelMyMatrix is NULL. ", errorText());
}

// A linear constraint of the model file holds in the units of the data,
// while the optimiser works in scaled units.
TEST_F(Scaling, LinearConstraintsFollowTheScaledCoefficients) {
  qelLinearConstraint c;
  c.terms.push_back(qelConstraintTerm(1, "B1"));
  c.terms.push_back(qelConstraintTerm(-1, "B3"));
  c.terms.push_back(qelConstraintTerm(1, "BFIX"));
  c.relation = qelEQUAL;
  c.rightHandSide = 0;
  std::list<qelLinearConstraint> l = {c};
  spec->setListLinearConstraints(&l);
  scaleAll();
  std::list<std::pair<qelVariables, qelReal> > eq =
      spec->getLinearEqualityConstraints(err);
  ASSERT_EQ(1u, eq.size());
  EXPECT_DOUBLE_EQ(0.01, eq.front().first[beta("B1").index]);
  EXPECT_DOUBLE_EQ(-0.001, eq.front().first[beta("B3").index]);
  // BFIX stays at 2 in the units of the data.
  EXPECT_DOUBLE_EQ(-2.0, eq.front().second);

  spec->unscaleBetaParameters();
  eq = spec->getLinearEqualityConstraints(err);
  EXPECT_DOUBLE_EQ(1.0, eq.front().first[beta("B1").index]);
  EXPECT_DOUBLE_EQ(-2.0, eq.front().second);
}

TEST_F(Scaling, RefusedCalls) {
  spec->identifyScales(NULL, err);
  EXPECT_EQ("Error: Pointer to qelVariables is NULL. ", errorText());
  clearError();

  // An empty level vector: the first term's attribute is out of range.
  qelVariables none;
  spec->identifyScales(&none, err);
  EXPECT_EQ(0u, errorText().find("Value "));
  EXPECT_NE(std::string::npos,
            errorText().find(",18446744073709551615]"));
  clearError();

  qelArithVariable* expr = new qelArithVariable(NULL);
  expr->setName("B1");
  spec->addNonLinearUtility(1, expr);
  spec->identifyScales(&levels, err);
  EXPECT_EQ("Error: No automatic scaling is possible for nonlinear utilities",
            errorText());
  EXPECT_EQ(spec->getNbrUsedAttributes(), spec->getAttributesScale()->size());
}

}  // namespace
