// The robust BHHH products along directions, summed from each item's
// scores in one pass with the gradient alone: against the closed form of
// the logit's scores (weighted, with a fixed coefficient, in scaled
// variables), a panel of given terms, a flat direction that the summed
// matrix cannot read, and the one-point cache that the pass leaves alone.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "../foundation/recordingScreen.h"
#include "countingMnlModel.h"
#include "likelihood_testHelpers.h"
#include "qelScaledFunction.h"

namespace {

typedef std::vector<std::vector<qelReal> > Matrix;

// products[k] = sum_i c_i (c_i'd_k) and alongBoth[k][l] = sum_i (c_i'd_k)
// (c_i'd_l), from the items' derivatives c_i written out by the test.
struct Sums {
  std::vector<trVector> products;
  Matrix alongBoth;
};
Sums sumsOf(const std::vector<trVector>& c,
            const std::vector<trVector>& directions) {
  const std::size_t n = directions.front().size(), m = directions.size();
  Sums e{std::vector<trVector>(m, trVector(n, 0.0)),
         Matrix(m, std::vector<qelReal>(m, 0.0))};
  for (const trVector& ci : c) {
    std::vector<qelReal> s(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
      for (std::size_t j = 0; j < n; ++j) s[k] += ci[j] * directions[k][j];
    }
    for (std::size_t k = 0; k < m; ++k) {
      for (std::size_t j = 0; j < n; ++j) e.products[k][j] += ci[j] * s[k];
      for (std::size_t l = 0; l < m; ++l) e.alongBoth[k][l] += s[k] * s[l];
    }
  }
  return e;
}

void expectSums(const Sums& expected, const std::vector<trVector>& products,
                const Matrix& alongBoth, qelReal tol) {
  const std::size_t m = expected.products.size();
  ASSERT_EQ(m, products.size());
  ASSERT_EQ(m, alongBoth.size());
  for (std::size_t k = 0; k < m; ++k) {
    ASSERT_EQ(expected.products[k].size(), products[k].size());
    for (std::size_t j = 0; j < products[k].size(); ++j) {
      const qelReal e = expected.products[k][j];
      EXPECT_NEAR(e, products[k][j], tol * (1.0 + std::fabs(e)))
          << "products " << k << " " << j;
    }
    ASSERT_EQ(m, alongBoth[k].size());
    for (std::size_t l = 0; l < m; ++l) {
      const qelReal e = expected.alongBoth[k][l];
      EXPECT_NEAR(e, alongBoth[k][l], tol * (1.0 + std::fabs(e)))
          << "alongBoth " << k << " " << l;
    }
  }
}

class RobustBhhhAlong : public liketest::LikelihoodFixture {
 protected:
  // The five rows of liketest::data under the logit of liketest::logitModel,
  // weighted by W or not, ASC_B fixed or estimated.
  void buildLogit(bool weighted, bool fixedAscB) {
    std::string text = liketest::logitModel(weighted ? "[Weight]\nW\n" : "");
    if (fixedAscB) {
      const std::string free = "ASC_B -0.2 -10 10 0";
      text.replace(text.find(free), free.size(), "ASC_B -0.2 -10 10 1");
    }
    loadModel(text, liketest::data());
    model.reset(new qelProbaMnlModel(utility.get()));
    buildObjective(model.get());
    this->weighted = weighted;
    ascB = fixedAscB ? qelBadId : indexOf("ASC_B");
  }

  // The derivatives of each row's weighted log-probability at x over the
  // estimation vector: w sum_j (y_j - P_j) dV_j, where dV_j is (1, 0, T1)
  // for A, (0, 1, T2) for B and (0, 0, T3) for C over (ASC_A, ASC_B, B_T).
  std::vector<trVector> logitScores(const trVector& x) {
    const unsigned long a = indexOf("ASC_A"), t = indexOf("B_T");
    // A fixed ASC_B keeps the value that the specification read.
    qelBoolean found = qelFALSE;
    const qelReal ascBValue =
        (ascB == qelBadId)
            ? qelModelSpec::the()->getBeta("ASC_B", &found).estimated
            : x[ascB];
    std::vector<trVector> c;
    for (const liketest::Row& r : liketest::rows) {
      const std::vector<qelReal> v =
          liketest::utilities(r, x[a], ascBValue, x[t]);
      const std::size_t J = r.av3 ? 3 : 2;
      qelReal sum = 0.0;
      for (std::size_t j = 0; j < J; ++j) sum += std::exp(v[j]);
      const qelReal attribute[] = {r.t1, r.t2, r.t3};
      trVector ci(x.size(), 0.0);
      const qelReal w = weighted ? r.w : 1.0;
      for (std::size_t j = 0; j < J; ++j) {
        const qelReal residual =
            w * ((j == r.chosen ? 1.0 : 0.0) - std::exp(v[j]) / sum);
        if (j == 0) ci[a] += residual;
        if (j == 1 && ascB != qelBadId) ci[ascB] += residual;
        ci[t] += residual * attribute[j];
      }
      c.push_back(ci);
    }
    return c;
  }

  std::unique_ptr<qelProbaMnlModel> model;
  bool weighted = false;
  unsigned long ascB = qelBadId;
  std::vector<trVector> products;
  Matrix alongBoth;
  qelBoolean ok = qelFALSE;
};

// Weighted rows count their weight squared (the robust sums), a fixed
// coefficient takes no slot (the gathering's general path): the sums at
// two points against the closed form of the rows' scores. Each case reads
// its own specification, in its own process.
struct LogitCase {
  const char* name;
  bool weighted, fixedAscB;
};
std::ostream& operator<<(std::ostream& out, const LogitCase& c) {
  return out << c.name;
}
class RobustBhhhAlongLogit : public RobustBhhhAlong,
                             public testing::WithParamInterface<LogitCase> {};

TEST_P(RobustBhhhAlongLogit, AgainstTheClosedFormOfItsScores) {
  buildLogit(GetParam().weighted, GetParam().fixedAscB);
  trVector x = startingPoint();
  const std::size_t n = x.size();
  std::vector<trVector> directions = {trVector(n, 0.0), trVector(n, 0.0)};
  for (std::size_t j = 0; j < n; ++j) {
    directions[0][j] = 1.0 - 0.7 * double(j);
    directions[1][j] = (j % 2 == 0) ? 0.25 : -2.0;
  }
  for (int point = 0; point < 2; ++point) {
    SCOPED_TRACE(testing::Message() << "point " << point);
    if (point == 1) {
      x[indexOf("B_T")] = 0.3;
      x[indexOf("ASC_A")] = -1.1;
    }
    ASSERT_TRUE(objective->getRobustBhhhAlong(&x, directions, &products,
                                              &alongBoth, &ok, err));
    ASSERT_EQ(NULL, err);
    EXPECT_EQ(qelTRUE, ok);
    expectSums(sumsOf(logitScores(x), directions), products, alongBoth,
               1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RobustBhhhAlongLogit,
    testing::Values(LogitCase{"Weighted", true, false},
                    LogitCase{"Unweighted", false, false},
                    LogitCase{"WeightedOneCoefficientFixed", true, true}),
    [](const testing::TestParamInfo<LogitCase>& info) {
      return std::string(info.param.name);
    });

// An individual is one item: its score is that of its term
// w * sum_o (-b^2 r_o), -2 w b R (R the sum of its rows' ids) along B_T
// alone. Individuals of rows 1 and 2 (weight 2), 3 and 4, and 5 (weight
// 1): c = -12 b, -14 b, -10 b, so that sum c^2 = 440 b^2, where the rows
// one by one would give 4 b^2 (4 (1 + 4) + 9 + 16 + 25) = 280 b^2.
TEST_F(RobustBhhhAlong, APanelIndividualIsOneItem) {
  loadModel(liketest::logitModel("[Weight]\nW\n[PanelData]\nID\n"),
            liketest::data());
  qelError* e = NULL;
  liketest::GivenPanelModel panel(qelModelSpec::the()->getBetaId("B_T", e));
  ASSERT_EQ(NULL, e);
  buildObjective(NULL, &panel);
  trVector x = startingPoint();
  const unsigned long t = indexOf("B_T");
  const qelReal b = x[t];
  const std::vector<trVector> directions = {{0.5, -1.0, 2.0}, {1.0, 1.0, 0.0}};
  ASSERT_TRUE(objective->getRobustBhhhAlong(&x, directions, &products,
                                            &alongBoth, &ok, err));
  ASSERT_EQ(NULL, err);
  std::vector<trVector> c(3, trVector(3, 0.0));
  c[0][t] = -12.0 * b;
  c[1][t] = -14.0 * b;
  c[2][t] = -10.0 * b;
  const Sums expected = sumsOf(c, directions);
  EXPECT_NEAR(440.0 * b * b * directions[0][t], expected.products[0][t],
              1e-12);
  expectSums(expected, products, alongBoth, 1e-12);
  EXPECT_EQ(3u, panel.calls);
}

// In the variables y = x / s the matrix is S B S: its product with d is
// S B (S d), and d'S B S e = (S d)' B (S e).
TEST_F(RobustBhhhAlong, ScaledVariablesScaleTheDirectionsAndTheProducts) {
  buildLogit(true, false);
  const trVector x = startingPoint();
  const trVector s = {2.0, 0.5, 4.0};
  qelScaledFunction scaled(objective.get(), s);
  trVector y = {x[0] / s[0], x[1] / s[1], x[2] / s[2]};
  const std::vector<trVector> directions = {{1.0, -1.0, 0.5}};
  ASSERT_TRUE(scaled.getRobustBhhhAlong(&y, directions, &products, &alongBoth,
                                        &ok, err));
  ASSERT_EQ(NULL, err);
  // The scores in y are S c.
  std::vector<trVector> c = logitScores(x);
  for (trVector& ci : c) {
    for (std::size_t j = 0; j < ci.size(); ++j) ci[j] *= s[j];
  }
  expectSums(sumsOf(c, directions), products, alongBoth, 1e-12);
}

// The passes over the sample as the debug messages name them.
std::vector<std::string> passNames(const RecordingScreen& screen) {
  const std::string marker = "Pass over the sample: ";
  std::vector<std::string> names;
  for (const std::string& line : screen.lines) {
    const std::string::size_type at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + marker.size());
    while (!name.empty() && std::isspace((unsigned char)name.back())) {
      name.pop_back();
    }
    names.push_back(name);
  }
  return names;
}

// The pass is a probe: the value, gradient and BHHH matrix of the last
// value-and-gradient evaluation are served afterwards without a pass, its
// own point included; the request ends with its pass (the next pass
// writes nothing into the outputs); no directions take no pass. The debug
// messages name the passes.
TEST_F(RobustBhhhAlong, ThePassLeavesTheCacheAndEndsItsRequest) {
  ScreenConnection connection;
  qelDisplay::the()->setScreenImportanceLevel(
      qelImportance(qelImportance::qelDEBUG));
  loadModel(liketest::logitModel("[Weight]\nW\n"), liketest::data());
  liketest::CountingMnlModel counting(utility.get());
  buildObjective(&counting);
  trVector x = startingPoint(), y = x, g(x.size(), 0.0);
  y[indexOf("B_T")] = 0.2;
  const qelReal f = objective->getFunctionAndGradient(&x, &g, &ok, err);
  trHessian bhhh(x.size());
  ASSERT_NE(nullptr, objective->getCheapHessian(&x, bhhh, &ok, err));
  ASSERT_EQ(1u, counting.passes.size());
  const std::vector<trVector> directions = {{1.0, 0.0, -1.0}};
  for (trVector* at : {&y, &x}) {
    ASSERT_TRUE(objective->getRobustBhhhAlong(at, directions, &products,
                                              &alongBoth, &ok, err));
    EXPECT_TRUE(counting.passes.back().derivatives);
    EXPECT_FALSE(counting.passes.back().hessian);
  }
  ASSERT_EQ(3u, counting.passes.size());
  trVector again(x.size(), 0.0);
  EXPECT_EQ(f, objective->getFunctionAndGradient(&x, &again, &ok, err));
  EXPECT_EQ(g, again);
  trHessian served(x.size());
  ASSERT_NE(nullptr, objective->getCheapHessian(&x, served, &ok, err));
  for (std::size_t i = 0; i < x.size(); ++i) {
    for (std::size_t j = 0; j < x.size(); ++j) {
      EXPECT_EQ(bhhh.getElement(i, j, err), served.getElement(i, j, err));
    }
  }
  EXPECT_EQ(3u, counting.passes.size());
  // The request ended with its pass: the next one writes nothing into its
  // outputs.
  const std::vector<trVector> kept = products;
  objective->getFunctionAndGradient(&y, &again, &ok, err);
  EXPECT_EQ(4u, counting.passes.size());
  EXPECT_EQ(kept, products);
  EXPECT_TRUE(objective->getRobustBhhhAlong(&x, {}, &products, &alongBoth,
                                            &ok, err));
  EXPECT_EQ(qelTRUE, ok);
  EXPECT_TRUE(products.empty());
  EXPECT_TRUE(alongBoth.empty());
  EXPECT_EQ(4u, counting.passes.size());
  const std::string scores =
      "value and gradient alone, with scores along 1 direction";
  EXPECT_EQ((std::vector<std::string>{"value and gradient", scores, scores,
                                      "value and gradient"}),
            passNames(connection.screen));
  ASSERT_EQ(NULL, err);
}

TEST_F(RobustBhhhAlong, RefusesADirectionOfAnotherSizeAndMissingOutputs) {
  buildLogit(false, false);
  trVector x = startingPoint();
  const std::vector<trVector> wrong = {{1.0, 0.0, 0.0}, {1.0, 0.0}};
  const std::vector<trVector> right = {{1.0, 0.0, 0.0}};
  const struct {
    const std::vector<trVector>* directions;
    bool outputs;
    std::string text;
  } cases[] = {
      {&wrong, true,
       "Error: Incompatible sizes between x (3) and a direction (2)"},
      {&right, false, "Error: Pointer to std::vector is NULL. "},
  };
  for (const auto& c : cases) {
    qelError* e = NULL;
    EXPECT_FALSE(objective->getRobustBhhhAlong(
        &x, *c.directions, c.outputs ? &products : NULL, &alongBoth, &ok, e));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(c.text, e->describe());
    EXPECT_EQ(qelFALSE, ok);
    delete e;
  }
}

// Two attributes at most 1e-7 apart over a spread of 2, 400 rows: along
// d = (e_1 - e_2) / sqrt(2) an item's score is (c_1 - c_2) / sqrt(2),
// about 1e-7 of c, and d'Bd is about 1e-14 of B's entries, below their
// rounding (the default from the summed matrix is 1e-2 off here). From
// the scores it keeps the digits of each score: c's rounding, 1e-16 of
// c, is about 1e-9 of the score, and the sum of 400 squares comes within
// 2e-10 of the closed form in long double. Each product c_k s carries the
// same rounding of s, over a sum whose terms partly cancel (4e-9 here).
class FlatDirection : public liketest::LikelihoodFixture {
 protected:
  static constexpr int N = 400;
  static constexpr int J = 3;

  void SetUp() override {
    std::ostringstream m, d;
    m << "[Choice]\nCHOICE\n\n[Beta]\nB1 0.8 -10 10 0\nB2 -0.5 -10 10 0\n"
         "ASC2 0.3 -10 10 0\n\n[Utilities]\n";
    for (int j = 1; j <= J; ++j) {
      m << j << " A" << j << " ONE B1 * X1_" << j << " + B2 * X2_" << j
        << (j == 2 ? " + ASC2 * ONE" : "") << "\n";
    }
    m << "\n[Model]\n$MNL\n";
    d << "ONE CHOICE";
    for (int j = 1; j <= J; ++j) d << " X1_" << j << " X2_" << j;
    d << "\n";
    // A deterministic sequence in [-1, 1).
    unsigned long state = 12345;
    auto uniform = [&state]() {
      state = (state * 6364136223846793005ul + 1442695040888963407ul);
      return double(state >> 11) / double(1ul << 53) * 2.0 - 1.0;
    };
    for (int i = 0; i < N; ++i) {
      chosen[i] = i % J;
      d << "1 " << chosen[i] + 1;
      for (int j = 0; j < J; ++j) {
        char one[64], two[64];
        const double x1 = uniform();
        std::snprintf(one, sizeof one, "%.17g", x1);
        std::snprintf(two, sizeof two, "%.17g", x1 + 1e-7 * uniform());
        // The values as the data file gives them.
        x1s[i][j] = std::strtod(one, NULL);
        x2s[i][j] = std::strtod(two, NULL);
        d << " " << one << " " << two;
      }
      d << "\n";
    }
    loadModel(m.str(), d.str());
    model.reset(new qelProbaMnlModel(utility.get()));
    buildObjective(model.get());
  }

  // The scores along d and the derivatives c_i, in long double.
  void reference(const trVector& x, long double* alongD,
                 std::vector<long double>* product) {
    const unsigned long b1 = indexOf("B1"), b2 = indexOf("B2"),
                        asc = indexOf("ASC2");
    *alongD = 0.0L;
    product->assign(x.size(), 0.0L);
    for (int i = 0; i < N; ++i) {
      long double v[J], sum = 0.0L;
      for (int j = 0; j < J; ++j) {
        v[j] = (long double)x[b1] * x1s[i][j] +
               (long double)x[b2] * x2s[i][j] + (j == 1 ? x[asc] : 0.0L);
        sum += std::exp(v[j]);
      }
      std::vector<long double> c(x.size(), 0.0L);
      for (int j = 0; j < J; ++j) {
        const long double r = (j == chosen[i] ? 1.0L : 0.0L) - std::exp(v[j]) / sum;
        c[b1] += r * x1s[i][j];
        c[b2] += r * x2s[i][j];
        if (j == 1) c[asc] += r;
      }
      const long double s = (c[b1] - c[b2]) / std::sqrt(2.0L);
      *alongD += s * s;
      for (std::size_t k = 0; k < x.size(); ++k) (*product)[k] += c[k] * s;
    }
  }

  std::unique_ptr<qelProbaMnlModel> model;
  int chosen[N];
  double x1s[N][J], x2s[N][J];
};

TEST_F(FlatDirection, TheScoresKeepTheDigitsThatTheSummedMatrixLoses) {
  trVector x = startingPoint();
  trVector d(x.size(), 0.0);
  d[indexOf("B1")] = 1.0 / std::sqrt(2.0);
  d[indexOf("B2")] = -1.0 / std::sqrt(2.0);
  long double alongD = 0.0L;
  std::vector<long double> product;
  reference(x, &alongD, &product);
  // The summed matrix's entries against the curvature along d.
  trHessian b(x.size());
  qelBoolean ok = qelFALSE;
  ASSERT_NE(nullptr, objective->getRobustBhhh(&x, b, &ok, err));
  ASSERT_LT(alongD, 1e-12L * b.getElement(indexOf("B1"), indexOf("B1"), err));

  std::vector<trVector> products;
  Matrix alongBoth;
  ASSERT_TRUE(
      objective->getRobustBhhhAlong(&x, {d}, &products, &alongBoth, &ok, err));
  ASSERT_EQ(NULL, err);
  EXPECT_NEAR(1.0, double(alongBoth[0][0] / alongD), 1e-9);
  for (std::size_t k = 0; k < x.size(); ++k) {
    EXPECT_NEAR(1.0, double(products[0][k] / product[k]), 2e-8) << k;
  }

  // The same from the summed matrix is off in its third digit.
  std::vector<trVector> fromMatrix;
  Matrix alongFromMatrix;
  ASSERT_TRUE(objective->trFunction::getRobustBhhhAlong(
      &x, {d}, &fromMatrix, &alongFromMatrix, &ok, err));
  EXPECT_GT(std::fabs(double(alongFromMatrix[0][0] / alongD) - 1.0), 1e-4);
}

}  // namespace
