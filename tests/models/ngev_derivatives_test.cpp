// The network GEV root's value and derivatives: a three-level graph with a
// nest shared by two parents against its closed form and central
// differences, and a table of worked examples computed by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "ngev_testHelpers.h"

using gevtest::Point;
using gevtest::central;
using gevtest::expectClose;
using ngevtest::Calls;
using ngevtest::Graph;

namespace {

// __ROOT -> N1, __ROOT -> N2, N1 -> N2, N2 -> A, N2 -> B, N1 -> C.
// Positions in param: mus of N1 0, N2 1, A 2, B 3, C 4; alphas of
// __ROOT_N1 5, __ROOT_N2 6, N1_N2 7, N2_A 8, N2_B 9, N1_C 10.
// Alternatives A 0, B 1, C 2.
class ThreeLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    qelNetworkGevNest* n1 = graph.nest("N1", 0);
    qelNetworkGevNest* n2 = graph.nest("N2", 1);
    graph.root->addSuccessor(n1, 5);
    graph.root->addSuccessor(n2, 6);
    n1->addSuccessor(n2, 7);
    n2->addSuccessor(graph.alt("A", 2, 0), 8);
    n2->addSuccessor(graph.alt("B", 3, 1), 9);
    n1->addSuccessor(graph.alt("C", 4, 2), 10);
  }
  void TearDown() override { delete err; }

  // A random point: every mu at least its parents' mus.
  Point randomPoint(std::mt19937& gen) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Point p;
    p.mu = 0.8 + 0.4 * u(gen);
    p.param.assign(11, 0.0);
    p.param[0] = p.mu + u(gen);                // N1
    p.param[1] = p.param[0] + u(gen);          // N2, below N1 and the root
    p.param[2] = p.param[1] + u(gen);          // A
    p.param[3] = p.param[1] + u(gen);          // B
    p.param[4] = p.param[0] + u(gen);          // C
    for (int k = 5; k < 11; ++k) p.param[k] = 0.2 + 0.8 * u(gen);
    p.x = {0.5 + 1.5 * u(gen), 0.5 + 1.5 * u(gen), 0.5 + 1.5 * u(gen)};
    p.available = {1, 1, 1};
    return p;
  }

  // G written out level by level.
  static double closedForm(const Point& p) {
    const std::vector<double>& t = p.param;
    auto alt = [&](int a, int muPos) {
      return p.available[a] ? std::pow(p.x[a], t[muPos]) : 0.0;
    };
    auto term = [](double alpha, double g, double ratio) {
      return (g == 0.0) ? 0.0 : alpha * std::pow(g, ratio);
    };
    const double gA = alt(0, 2), gB = alt(1, 3), gC = alt(2, 4);
    const double g2 = term(t[8], gA, t[1] / t[2]) + term(t[9], gB, t[1] / t[3]);
    const double g1 = term(t[7], g2, t[0] / t[1]) + term(t[10], gC, t[0] / t[4]);
    return term(t[5], g1, p.mu / t[0]) + term(t[6], g2, p.mu / t[1]);
  }

  Graph graph;
  qelError* err = NULL;
};

TEST_F(ThreeLevels, DerivativesAgreeWithCentralDifferences) {
  Calls root{graph.root, err};
  auto xAt = [](unsigned long i) {
    return std::function<double&(Point&)>([i](Point& q) -> double& {
      return q.x[i];
    });
  };
  auto paramAt = [](unsigned long k) {
    return std::function<double&(Point&)>([k](Point& q) -> double& {
      return q.param[k];
    });
  };
  const std::function<double&(Point&)> muOf = [](Point& q) -> double& {
    return q.mu;
  };
  const std::function<double(const Point&)> G = [&](const Point& q) {
    return root.G(q);
  };

  std::mt19937 gen(20261227);
  for (int round = 0; round < 6; ++round) {
    Point p = randomPoint(gen);
    // The last rounds make B unavailable: its branch drops out of N2.
    if (round >= 4) p.available[1] = 0;
    std::ostringstream where;
    where << "round " << round;

    expectClose(root.G(p), closedForm(p), where.str() + " G");
    expectClose(root.Gmu(p), central(G, p, muOf), where.str() + " G_mu");
    for (unsigned long k = 0; k < 11; ++k) {
      expectClose(root.Gk(p, k), central(G, p, paramAt(k)),
                  where.str() + " G_k k=" + std::to_string(k));
    }
    for (unsigned long i = 0; i < 3; ++i) {
      if (!p.available[i]) {
        EXPECT_EQ(0.0, root.Gi(p, i));
        continue;
      }
      const std::string at = where.str() + " i=" + std::to_string(i);
      expectClose(root.Gi(p, i), central(G, p, xAt(i)), at + " G_i");
      const std::function<double(const Point&)> Gi = [&](const Point& q) {
        return root.Gi(q, i);
      };
      expectClose(root.Gimu(p, i), central(Gi, p, muOf), at + " G_i_mu");
      for (unsigned long j = 0; j < 3; ++j) {
        if (!p.available[j]) continue;
        expectClose(root.Gij(p, i, j), central(Gi, p, xAt(j)),
                    at + " G_ij j=" + std::to_string(j));
      }
      for (unsigned long k = 0; k < 11; ++k) {
        expectClose(root.Gik(p, i, k), central(Gi, p, paramAt(k)),
                    at + " G_ik k=" + std::to_string(k));
      }
    }
    ASSERT_EQ(NULL, err) << err->describe();
  }
}

TEST_F(ThreeLevels, TheSharedNestCountsThroughBothParents) {
  // All alphas and alternative mus 1, y = 1, mu = mu_N1 = 1, mu_N2 = 2:
  // G2 = 1 + 1 = 2 (and does not move with mu_N2, since ln 1 = 0),
  // G1 = G2^(1/2) + 1 and G = G1 + G2^(1/2) = 2 sqrt(2) + 1. The term
  // G2^(1/mu_N2) has the derivative -ln(2) sqrt(2) / 4 in mu_N2, and it
  // enters G twice: through N1 and directly under the root.
  Point p;
  p.mu = 1.0;
  p.param = {1.0, 2.0, 1.0, 1.0, 1.0, 1, 1, 1, 1, 1, 1};
  p.x = {1.0, 1.0, 1.0};
  p.available = {1, 1, 1};
  Calls root{graph.root, err};
  const double inner = -std::log(2.0) * std::sqrt(2.0) / 4.0;
  EXPECT_NEAR(2.0 * std::sqrt(2.0) + 1.0, root.G(p), 1e-12);
  EXPECT_NEAR(2.0 * inner, root.Gk(p, 1), 1e-12);
}

// ---------------------------------------------------------------------
// Worked examples.

struct Worked {
  std::string what;
  double actual;
  double expected;
};

TEST(NetworkGevWorkedExamples, HandComputedValues) {
  qelError* err = NULL;
  std::vector<Worked> table;

  {
    // Root (mu 1) -> m (mu 2, alpha 1) -> a, b (mus 1, alphas 1), y = 1.
    // Positions: m 0, a 1, b 2, root_m 3, m_a 4, m_b 5.
    Graph g;
    qelNetworkGevNest* m = g.nest("m", 0);
    g.root->addSuccessor(m, 3);
    m->addSuccessor(g.alt("a", 1, 0), 4);
    m->addSuccessor(g.alt("b", 2, 1), 5);
    Point p{{1.0, 1.0}, {2.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 1.0, {1, 1}};
    Calls root{g.root, err};
    Calls nest{m, err};
    const double c = std::pow(2.0, -1.5);
    table.push_back({"root G_ab", root.Gij(p, 0, 1), -c});
    table.push_back({"root G_aa", root.Gij(p, 0, 0), c});
    table.push_back({"nest G_ab", nest.Gij(p, 0, 1), 0.0});
    table.push_back({"nest G_aa", nest.Gij(p, 0, 0), 2.0});
  }
  {
    // Root (mu 1) over one alternative of mu 2 at y = e:
    // d2/dy dmu of y^mu is y^(mu-1) (1 + mu ln y) = 1 + 1 at mu = 1.
    Graph g;
    g.root->addSuccessor(g.alt("a", 0, 0), 1);
    Point p{{std::exp(1.0)}, {2.0, 1.0}, 1.0, {1}};
    table.push_back({"G_i_mu over y = e", Calls{g.root, err}.Gimu(p, 0), 2.0});
  }
  {
    // Root (mu 1) over y = 2 and 3: dG/dmu = 2 ln 2 + 3 ln 3.
    Graph g;
    g.root->addSuccessor(g.alt("a", 0, 0), 2);
    g.root->addSuccessor(g.alt("b", 1, 1), 3);
    Point p{{2.0, 3.0}, {1.0, 1.0, 1.0, 1.0}, 1.0, {1, 1}};
    table.push_back({"G_mu over 2 and 3", Calls{g.root, err}.Gmu(p),
                     2 * std::log(2.0) + 3 * std::log(3.0)});
  }
  {
    // Root (mu 1) -> nest (mu 2) over y = 2 and 3: the nest's value is 13
    // and dG/dmu = 0.5 sqrt(13) ln 13.
    Graph g;
    qelNetworkGevNest* m = g.nest("m", 0);
    g.root->addSuccessor(m, 3);
    m->addSuccessor(g.alt("a", 1, 0), 4);
    m->addSuccessor(g.alt("b", 2, 1), 5);
    Point p{{2.0, 3.0}, {2.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 1.0, {1, 1}};
    table.push_back({"nest value 13", Calls{m, err}.G(p), 13.0});
    table.push_back({"G_mu over a nest", Calls{g.root, err}.Gmu(p),
                     0.5 * std::sqrt(13.0) * std::log(13.0)});
  }
  {
    // A nest of mu 2 over one alternative (mu 1, alpha 1) at y = e:
    // G = alpha (y^mu_a)^(mu/mu_a) = e^2. Positions: nest 0, a 1, link 2.
    Graph g;
    qelNetworkGevNest* m = g.nest("m", 0);
    m->addSuccessor(g.alt("a", 1, 0), 2);
    Point p{{std::exp(1.0)}, {2.0, 1.0, 1.0}, 1.0, {1}};
    Calls nest{m, err};
    const double e2 = std::exp(2.0);
    table.push_back({"nest value e^2", nest.G(p), e2});
    table.push_back({"d/d own mu", nest.Gk(p, 0), e2});
    table.push_back({"d/d alpha", nest.Gk(p, 2), e2});
    table.push_back({"d/d alternative's mu", nest.Gk(p, 1), 0.0});
  }
  {
    // A nest of mu 2 over one alternative of mu 0.5 at y = 2: G = y^2,
    // so d2G/dy2 = 2.
    Graph g;
    qelNetworkGevNest* m = g.nest("m", 0);
    m->addSuccessor(g.alt("a", 1, 0), 2);
    Point p{{2.0}, {2.0, 0.5, 1.0}, 1.0, {1}};
    table.push_back({"G_aa through mu ratio 4", Calls{m, err}.Gij(p, 0, 0), 2.0});
  }

  for (const Worked& w : table) {
    EXPECT_NEAR(w.expected, w.actual, 1e-9 * (1.0 + std::fabs(w.expected)))
        << w.what;
  }
  EXPECT_EQ(NULL, err);
}

}  // namespace
