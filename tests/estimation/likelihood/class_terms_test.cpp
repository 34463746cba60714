// The items' terms of one latent class (qelMinimizedFunction::getItemTerms)
// against the logit's closed form at the rows: a class of the only
// discrete parameter is the model at the class's mass point (the model's
// own pass), on observations and on a panel's individuals; a class beside
// a second discrete parameter mixes the other's classes; the mixture's
// terms mix the classes. Weighted rows, and the first items alone.

#include <cmath>
#include <string>
#include <vector>

#include "likelihood_testHelpers.h"
#include "qelProbaMnlPanelModel.h"

namespace {

using liketest::Row;
using liketest::rows;

// ln P of the chosen alternative of row r (liketest::utilities).
qelReal logitLog(const Row& r, qelReal ascA, qelReal ascB, qelReal bt) {
  const std::vector<qelReal> v = liketest::utilities(r, ascA, ascB, bt);
  const qelReal sum =
      std::exp(v[0]) + std::exp(v[1]) + (r.av3 ? std::exp(v[2]) : 0.0);
  return v[r.chosen] - std::log(sum);
}

// Two classes of the time coefficient (B_T1 = -0.7 with P1 = 0.6, B_T2 =
// 0.4 with P2 = 0.4), with `second` a second discrete parameter, the
// constant of A (A1 = 0.3 with Q1 = 0.25, A2 = -0.5 with Q2 = 0.75);
// weighted rows, and `extra` sections.
std::string modelText(bool second, const std::string& extra) {
  return std::string("[Choice]\nCHOICE\n\n[Beta]\n") +
         (second ? "ASC_A 0 -10 10 0\nA1 0.3 -10 10 0\nA2 -0.5 -10 10 0\n"
                   "Q1 0.25 0 1 0\nQ2 0.75 0 1 0\n"
                 : "ASC_A 0.3 -10 10 0\n") +
         "ASC_B -0.2 -10 10 0\nB_T 0 -10 10 0\n"
         "B_T1 -0.7 -10 10 0\nB_T2 0.4 -10 10 0\n"
         "P1 0.6 0 1 0\nP2 0.4 0 1 0\n\n"
         "[Utilities]\n"
         "1 A ONE ASC_A * ONE + B_T * T1\n"
         "2 B ONE ASC_B * ONE + B_T * T2\n"
         "3 C AV3 B_T * T3\n\n[Weight]\nW\n" +
         extra + "[DiscreteDistributions]\nB_T < B_T1 ( P1 ) B_T2 ( P2 ) >\n" +
         (second ? "ASC_A < A1 ( Q1 ) A2 ( Q2 ) >\n" : "") +
         "\n[Model]\n$MNL\n";
}

// The coefficients at the point, as the model file's single precision
// gives them.
struct Point {
  qelReal ascA, ascB, bt[2], pt[2], aa[2], qa[2];
};

// Row r's probability in the time class k (k < 0: the mixture of both),
// mixing the constant's classes where there are two.
qelReal rowProbability(const Row& r, int k, bool second, const Point& c) {
  qelReal p = 0.0;
  for (int t = 0; t < 2; ++t) {
    if (k >= 0 && t != k) continue;
    const qelReal w = k >= 0 ? 1.0 : c.pt[t];
    if (!second) {
      p += w * std::exp(logitLog(r, c.ascA, c.ascB, c.bt[t]));
      continue;
    }
    for (int a = 0; a < 2; ++a) {
      p += w * c.qa[a] * std::exp(logitLog(r, c.aa[a], c.ascB, c.bt[t]));
    }
  }
  return p;
}

class ClassTerms : public liketest::LikelihoodFixture {
 protected:
  void read(bool second, bool panel) {
    loadModel(modelText(second, panel ? "[PanelData]\nID\n" : ""),
              liketest::data());
    if (HasFatalFailure()) return;
    if (panel) {
      panelModel.reset(new qelProbaMnlPanelModel(utility.get()));
      buildObjective(NULL, panelModel.get());
    } else {
      logit.reset(new qelProbaMnlModel(utility.get()));
      buildObjective(logit.get());
    }
  }

  // The terms of class `term` of the time coefficient (qelBadId: of the
  // mixture), of the first `limit` items where it is above 0.
  std::vector<qelReal> terms(unsigned long term, unsigned long limit,
                             std::vector<qelReal>* weights) {
    std::vector<qelReal> t;
    const unsigned long parameter = term == qelBadId ? qelBadId : 0;
    EXPECT_TRUE(objective->getItemTerms(startingPoint(), parameter, term, &t,
                                        weights, err, limit));
    EXPECT_EQ(NULL, err);
    return t;
  }

  Point point(bool second) {
    const trVector x = startingPoint();
    const auto at = [&](const char* name) { return x[indexOf(name)]; };
    Point c;
    c.ascA = second ? 0.0 : at("ASC_A");
    c.ascB = at("ASC_B");
    c.bt[0] = at("B_T1");
    c.bt[1] = at("B_T2");
    c.pt[0] = at("P1");
    c.pt[1] = at("P2");
    if (second) {
      c.aa[0] = at("A1");
      c.aa[1] = at("A2");
      c.qa[0] = at("Q1");
      c.qa[1] = at("Q2");
    }
    return c;
  }

  std::unique_ptr<qelProbaMnlModel> logit;
  std::unique_ptr<qelProbaMnlPanelModel> panelModel;
};

TEST_F(ClassTerms, ObservationsOfAClassAreTheLogitsAtItsMassPoint) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "beside a second discrete parameter" : "alone");
    utility.reset();
    sample.reset();
    SetUp();
    read(second, false);
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t n = sizeof(rows) / sizeof(rows[0]);
    const Point c = point(second);
    for (const int k : {0, 1, -1}) {
      std::vector<qelReal> w;
      const std::vector<qelReal> t =
          terms(k < 0 ? qelBadId : static_cast<unsigned long>(k), 0, &w);
      ASSERT_EQ(n, t.size()) << k;
      ASSERT_EQ(n, w.size()) << k;
      for (std::size_t i = 0; i < n; ++i) {
        const qelReal expected =
            rows[i].w * std::log(rowProbability(rows[i], k, second, c));
        EXPECT_NEAR(expected, t[i], 1e-12 * (1.0 + std::fabs(expected)))
            << k << " " << i;
        EXPECT_EQ(rows[i].w, w[i]);
      }
    }
    // The first items alone.
    std::vector<qelReal> w;
    EXPECT_EQ(2u, terms(1, 2, &w).size());
    objective.reset();
    likelihood.reset();
    logit.reset();
  }
}

// A panel's individual (rows of one ID: 1 and 2, 3 and 4, 5) is its rows'
// product in the class, with the weight of its first row.
TEST_F(ClassTerms, IndividualsOfAClassAreTheirRowsProductAtItsMassPoint) {
  read(false, true);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::vector<std::size_t> > people = {{0, 1}, {2, 3}, {4}};
  const Point c = point(false);
  for (const int k : {0, 1, -1}) {
    std::vector<qelReal> w;
    const std::vector<qelReal> t =
        terms(k < 0 ? qelBadId : static_cast<unsigned long>(k), 0, &w);
    ASSERT_EQ(people.size(), t.size()) << k;
    for (std::size_t p = 0; p < people.size(); ++p) {
      qelReal mixed = 0.0;
      for (int t = 0; t < 2; ++t) {
        if (k >= 0 && t != k) continue;
        qelReal product = k >= 0 ? 1.0 : c.pt[t];
        for (std::size_t i : people[p]) {
          product *= std::exp(logitLog(rows[i], c.ascA, c.ascB, c.bt[t]));
        }
        mixed += product;
      }
      const qelReal weight = rows[people[p].front()].w;
      const qelReal expected = weight * std::log(mixed);
      EXPECT_NEAR(expected, t[p], 1e-12 * (1.0 + std::fabs(expected)))
          << k << " " << p;
      EXPECT_EQ(weight, w[p]);
    }
  }
}

}  // namespace
