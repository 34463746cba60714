// The sizes of the terms that an item's scores sum, as the logit's general
// path tells them in a pass that fills the scores' factor. A cost
// coefficient written B_C * B_S in [GeneralizedUtilities], over costs
// shifted by 1 to 1e6: along the exact invariance of B_C and B_S the
// scores cancel, while the terms they sum grow with the shift. Beside it
// constants and, in a mixture, a random time coefficient of [Utilities];
// in a cross-section (one draw, and an average over draws), over the
// persons of a panel (the prepared draws), and in a mixture over the mass
// points of a discrete parameter. Each against the sizes written here from
// the closed form of the logit: along coefficient k, |w s mu| sum_j
// (1{j = c} + P_j) |dV_j / dbeta_k|, along mu |w s| sum_j (1{j = c} + P_j)
// |V_j|, the draws, persons and combinations weighed as their derivatives
// are. The derivatives themselves are those of the pass without sizes.

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "proba_testHelpers.h"
#include "qelAggregateObservationData.h"
#include "qelDiscreteParameterProba.h"
#include "qelIndividualData.h"
#include "qelItemTermSizes.h"
#include "qelLinearUtility.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"
#include "simulated_logit.h"
#include "textEdits.h"

namespace {

using probatest::attributeOf;

// Utilities of 1e6 carry their rounding, 1e-10, into the probabilities.
const double tolerance = 1e-9;

// The coefficients the hand computation reads, in this order.
const std::vector<const char*> names = {"ASC_A", "ASC_B", "B_C",
                                        "B_S",   "B_T",   "S_T"};

std::string shiftText(double shift) {
  std::ostringstream s;
  s.precision(17);
  s << shift;
  return s.str();
}

// Alternatives A (AV1), B and C (AV3); the costs X_j shifted by `shift`
// under B_C * B_S in [GeneralizedUtilities] when `product`, else under
// B_C in [Utilities] (B_S fixed at 1 and unused); with `mixed`, a random
// time coefficient B_T [ S_T ] on T1, T2 and T1, over 3 draws, per person
// when `panel`.
std::string model(double shift, bool product, bool mixed, bool panel,
                  const std::string& extra = "") {
  const std::string time = mixed ? " + B_T [ S_T ] * T" : "";
  const std::string cost = product ? "" : " + B_C * X";
  return std::string(
             "[Choice]\nCHOICE\n\n[Beta]\n"
             "ASC_A 0.3 -10 10 0\nASC_B -0.2 -10 10 0\n"
             "B_C -0.5 -10 10 0\n") +
         (product ? "B_S 2 -10 10 0\n" : "B_S 1 -10 10 1\n") +
         "B_T -0.6 -10 10 0\nS_T 0.9 -10 10 0\n" + extra +
         "\n[Utilities]\n"
         "1 A AV1 ASC_A * ONE" +
         (mixed ? time + "1" : "") + (product ? "" : cost + "1") + "\n" +
         "2 B ONE ASC_B * ONE" + (mixed ? time + "2" : "") +
         (product ? "" : cost + "2") + "\n" + "3 C AV3 " +
         (mixed ? "B_T [ S_T ] * T1" : "") +
         (product ? (mixed ? "" : "$NONE")
                  : (mixed ? cost + "3" : "B_C * X3")) +
         "\n\n" +
         (product ? "[GeneralizedUtilities]\n"
                    "1 B_C * B_S * X1\n2 B_C * B_S * X2\n3 B_C * B_S * X3\n\n"
                  : "") +
         "[Expressions]\n"
         "X1 = C1 + " +
         shiftText(shift) + "\n" + "X2 = T2 + " + shiftText(shift) + "\n" +
         "X3 = C3 + " + shiftText(shift) + "\n\n" +
         "[Weight]\nW\n\n[Mu]\n1 0.001 10 0\n\n" +
         (panel ? "[PanelData]\nID\nB_T_S_T\n\n" : "") +
         (mixed ? "[Draws]\n3\n\n" : "") + "[Model]\n$MNL\n";
}

// A row's utilities and their derivatives along the coefficients of
// `names` at the time coefficient's draw xi.
struct AtDraw {
  std::vector<double> v;
  std::vector<std::vector<double> > d;
};

AtDraw atDraw(const qelObservationData& o, const std::vector<double>& b,
              bool product, bool mixed, double xi) {
  const double t1 = mixed ? attributeOf(o, "T1") : 0.0;
  const double t2 = mixed ? attributeOf(o, "T2") : 0.0;
  const double t[3] = {t1, t2, t1};
  const double x[3] = {attributeOf(o, "X1"), attributeOf(o, "X2"),
                       attributeOf(o, "X3")};
  AtDraw a;
  for (int j = 0; j < 3; ++j) {
    const double time = mixed ? b[4] + b[5] * xi : 0.0;
    const double cost = product ? b[3] : 1.0;
    a.v.push_back((j == 0   ? b[0]
                   : j == 1 ? b[1]
                            : 0.0) +
                  b[2] * cost * x[j] + time * t[j]);
    a.d.push_back({j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, cost * x[j],
                   product ? b[2] * x[j] : 0.0, mixed ? t[j] : 0.0,
                   mixed ? xi * t[j] : 0.0});
  }
  return a;
}

// The probabilities of the available alternatives at s mu (the arguments
// taken from their largest: the utilities reach -1e6).
std::vector<double> probabilities(const AtDraw& a,
                                  const std::vector<bool>& available,
                                  double smu) {
  double largest = -INFINITY;
  for (int j = 0; j < 3; ++j) {
    if (available[j]) largest = std::max(largest, smu * a.v[j]);
  }
  std::vector<double> p(3, 0.0);
  double sum = 0.0;
  for (int j = 0; j < 3; ++j) {
    if (available[j]) sum += p[j] = std::exp(smu * a.v[j] - largest);
  }
  for (double& q : p) q /= sum;
  return p;
}

// The sizes of one draw's terms of d ln P_c (names' order, then mu's):
// |s mu| sum_j (1{j = c} + P_j) |D_jk| and |s| sum_j (...) |V_j|.
std::vector<double> drawSizes(const AtDraw& a,
                              const std::vector<bool>& available,
                              std::size_t chosen, double s, double mu) {
  const std::vector<double> p = probabilities(a, available, s * mu);
  std::vector<double> e(names.size() + 1, 0.0);
  for (std::size_t j = 0; j < 3; ++j) {
    if (!available[j]) continue;
    const double weight = (j == chosen ? 1.0 : 0.0) + p[j];
    for (std::size_t k = 0; k < names.size(); ++k) {
      e[k] += std::fabs(s * mu) * weight * std::fabs(a.d[j][k]);
    }
    e[names.size()] += std::fabs(s) * weight * std::fabs(a.v[j]);
  }
  return e;
}

std::vector<bool> availableIn(const qelObservationData& o) {
  return {o.availability[0] != 0, true, o.availability[2] != 0};
}

class TermSizes : public probatest::ProbaFixture {
 protected:
  void loadModel(const std::string& text) {
    load(text, probatest::personsSample);
    qelModelSpec* spec = qelModelSpec::the();
    full.reset(spec->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
    ids.clear();
    for (const char* name : names) {
      ids.push_back(spec->getBetaId(name, err));
      ASSERT_EQ(NULL, err);
    }
    *mu = 1.3;
    sizes.reset(beta->size(), x->size());
    individuals.clear();
    if (!spec->isPanelData()) return;
    std::unique_ptr<qelIterator<qelIndividualData*> > it =
        sample->createIndIterator();
    for (it->first(); !it->isDone(); it->next()) {
      individuals.push_back(it->currentItem());
    }
  }
  std::vector<double> coefficients() const {
    std::vector<double> b;
    for (unsigned long id : ids) b.push_back((*beta)[id]);
    return b;
  }
  unsigned long drawId() {
    qelModelSpec* spec = qelModelSpec::the();
    qelBoolean found = qelFALSE;
    const unsigned long id =
        spec->getRandomAttributeId(spec->buildRandomName("B_T", "S_T"), &found);
    EXPECT_TRUE(found);
    return id;
  }
  // An item evaluated without the sizes, then with them into `sizes`:
  // evaluate(asked, betaDeriv, muDeriv) asks for the sizes where `asked`
  // is not null, and adds its derivatives into the outputs.
  template <class Evaluate>
  void evaluateTwice(Evaluate evaluate) {
    for (qelItemTermSizes* asked : {(qelItemTermSizes*)NULL, &sizes}) {
      sizes.clear();
      qelVariables& d = asked ? withSizes : without;
      d.assign(beta->size(), 0.0);
      (asked ? muWithSizes : muWithout) = 0.0;
      evaluate(asked, &d, asked ? &muWithSizes : &muWithout);
      ASSERT_EQ(NULL, err) << err->describe();
      ASSERT_EQ(qelTRUE, success);
    }
  }
  // The sizes of the coefficient of id `id` and of mu against `expected`
  // (names' order, then mu's), and the derivatives with the sizes against
  // those without.
  void expectSize(double expected, unsigned long id, const char* name) {
    EXPECT_NEAR(expected, sizes.beta[id], tolerance * expected) << name;
    EXPECT_EQ(without[id], withSizes[id]) << name;
  }
  void expectSizes(const std::vector<double>& expected) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      expectSize(expected[k], ids[k], names[k]);
    }
    EXPECT_NEAR(expected[names.size()], sizes.mu,
                tolerance * expected[names.size()]);
    EXPECT_EQ(muWithout, muWithSizes);
  }

  std::unique_ptr<qelUtility> full;
  std::vector<unsigned long> ids;
  std::vector<qelIndividualData*> individuals;
  qelItemTermSizes sizes;
  qelVariables without;
  qelVariables withSizes;
  qelReal muWithout = 0.0;
  qelReal muWithSizes = 0.0;
};

const double shifts[] = {1.0, 1e3, 1e6};
const double scale = 0.8;

}  // namespace

// Rows of weights 2, 1 and 0.5; rows of weight 1 and one draw add their
// derivatives where they go, the others through the observation's sums.
// The utility of the product is the sum of a linear and a generalized one,
// of the cost alone the linear one.
TEST_F(TermSizes, OfAnObservationAreThoseOfItsDrawsWeighedAsItsDerivatives) {
  for (bool product : {true, false}) {
    for (bool mixed : {false, true}) {
      for (double shift : shifts) {
        SCOPED_TRACE(std::string(product ? "B_C * B_S, " : "B_C, ") +
                     (mixed ? "mixed, " : "") + shiftText(shift));
        qelModelSpec::the(qelTRUE);
        ASSERT_NO_FATAL_FAILURE(loadModel(model(shift, product, mixed, false)));
        const std::vector<double> b = coefficients();
        const unsigned long R = mixed ? 3 : 1;
        qelProbaMnlModel m(full.get());
        qelVariables p(x->size(), 0.0);
        for (qelObservationData* o : observations) {
          SCOPED_TRACE(o->id);
          evaluateTwice(
              [&](qelItemTermSizes* asked, qelVariables* d, qelReal* muDeriv) {
                m.setTermSizes(asked);
                m.evalProbaLog(o, NULL, beta, x, scale, qelBadId, qelFALSE,
                               compBeta, compParam, qelTRUE, qelFALSE, d, &p,
                               muDeriv, NULL, mu, NULL, &success, NULL,
                               qelFALSE, NULL, err);
                m.setTermSizes(NULL);
              });
          // |w| / sum_r P_c(r) times sum_r P_c(r) e(r); one draw in log form.
          const std::size_t chosen = o->choice - 1;
          std::vector<double> expected(names.size() + 1, 0.0);
          double sumOfProba = 0.0;
          for (unsigned long r = 1; r <= R; ++r) {
            const AtDraw a = atDraw(*o, b, product, mixed,
                                    mixed ? o->getDraw(r, drawId()) : 0.0);
            const double pc =
                R == 1 ? 1.0
                       : probabilities(a, availableIn(*o), scale * *mu)[chosen];
            const std::vector<double> e =
                drawSizes(a, availableIn(*o), chosen, scale, *mu);
            for (std::size_t k = 0; k < e.size(); ++k) expected[k] += pc * e[k];
            sumOfProba += pc;
          }
          for (double& e : expected) e *= std::fabs(o->weight) / sumOfProba;
          expectSizes(expected);
        }
      }
    }
  }
}

// An aggregate of weight w of members of shares a_m: |w| / sum_m a_m P_m
// times sum_m a_m P_m e_m, each member's sizes those of its draw; a member
// of weight 0 is left out.
TEST_F(TermSizes, OfAnAggregateAreThoseOfItsMembersWeighedByTheirShares) {
  for (double shift : shifts) {
    SCOPED_TRACE(shiftText(shift));
    qelModelSpec::the(qelTRUE);
    ASSERT_NO_FATAL_FAILURE(loadModel(model(shift, true, false, false)));
    qelAggregateObservationData agg;
    agg.theMembers = {*observations[0], *observations[1], *observations[2]};
    const double shares[3] = {1.0, 0.5, 2.0};
    for (int n = 0; n < 3; ++n) {
      agg.theMembers[n].aggWeight = shares[n];
      agg.theMembers[n].weight = n == 2 ? 0.0 : 1.5;
    }
    qelProbaMnlModel m(full.get());
    evaluateTwice([&](qelItemTermSizes* asked, qelVariables* d,
                      qelReal* muDeriv) {
      m.setTermSizes(asked);
      m.evalProbaLog(NULL, &agg, beta, x, scale, qelBadId, qelFALSE, compBeta,
                     compParam, qelTRUE, qelFALSE, d, NULL, muDeriv, NULL, mu,
                     NULL, &success, NULL, qelFALSE, NULL, err);
      m.setTermSizes(NULL);
    });
    const std::vector<double> b = coefficients();
    std::vector<double> expected(names.size() + 1, 0.0);
    double sum = 0.0;
    for (int n = 0; n < 2; ++n) {
      const qelObservationData& o = agg.theMembers[n];
      const std::size_t chosen = o.choice - 1;
      const AtDraw a = atDraw(o, b, true, false, 0.0);
      const double c =
          shares[n] * probabilities(a, availableIn(o), scale * *mu)[chosen];
      const std::vector<double> e =
          drawSizes(a, availableIn(o), chosen, scale, *mu);
      for (std::size_t k = 0; k < e.size(); ++k) expected[k] += c * e[k];
      sum += c;
    }
    for (double& e : expected) e *= 1.5 / sum;
    expectSizes(expected);
  }
}

// A person's sizes: |w| / sum_r L_r times sum_r L_r sum_n e_n(r), L_r the
// product of the person's probabilities at draw r. The rows of a linear
// utility are prepared for the draws, whose sizes are those of their
// groups' terms; those of the product are evaluated one by one.
TEST_F(TermSizes, OfAPersonAreThoseOfItsRowsWeighedAsItsDerivatives) {
  for (bool product : {true, false}) {
    for (double shift : shifts) {
      SCOPED_TRACE(std::string(product ? "B_C * B_S, " : "B_C, ") +
                   shiftText(shift));
      qelModelSpec::the(qelTRUE);
      ASSERT_NO_FATAL_FAILURE(loadModel(model(shift, product, true, true)));
      ASSERT_EQ(3u, individuals.size());
      qelLinearUtility* linear = full->linearUtilityOfEveryTerm();
      ASSERT_EQ(product, linear == nullptr);
      const std::vector<double> b = coefficients();
      qelProbaMnlPanelModel m(full.get());
      qelVariables p(x->size(), 0.0);
      for (qelIndividualData* ind : individuals) {
        SCOPED_TRACE(ind->id);
        if (linear != nullptr) {
          ASSERT_NE(nullptr, linear->prepareObservations(
                                 ind->theObservations.data(),
                                 ind->theObservations.size(), beta, 3));
        }
        evaluateTwice(
            [&](qelItemTermSizes* asked, qelVariables* d, qelReal* muDeriv) {
              m.setTermSizes(asked);
              m.evalProbaLog(ind, beta, x, scale, qelBadId, qelFALSE, compBeta,
                             compParam, qelTRUE, qelFALSE, d, &p, muDeriv, NULL,
                             mu, &success, NULL, qelFALSE, NULL, err);
              m.setTermSizes(NULL);
            });
        std::vector<double> expected(names.size() + 1, 0.0);
        double sumOfProducts = 0.0;
        for (unsigned long r = 1; r <= 3; ++r) {
          double likelihood = 1.0;
          std::vector<double> sum(names.size() + 1, 0.0);
          for (const qelObservationData& o : ind->theObservations) {
            const std::size_t chosen = o.choice - 1;
            const AtDraw a =
                atDraw(o, b, product, true, o.getDraw(r, drawId()));
            likelihood *= probabilities(a, availableIn(o), scale * *mu)[chosen];
            const std::vector<double> e =
                drawSizes(a, availableIn(o), chosen, scale, *mu);
            for (std::size_t k = 0; k < e.size(); ++k) sum[k] += e[k];
          }
          for (std::size_t k = 0; k < sum.size(); ++k) {
            expected[k] += likelihood * sum[k];
          }
          sumOfProducts += likelihood;
        }
        for (double& e : expected) {
          e *= std::fabs(ind->getWeight()) / sumOfProducts;
        }
        expectSizes(expected);
      }
    }
  }
}

// B_T of the time on T1, T2 and T1 takes the mass points B_T1 (P1, fixed)
// and B_T2 (P2): each combination's sizes weighed by its share p_c P_c,
// its mass point's taking the discrete parameter's, and a free
// probability's adding |w / p|, the size of the weight's derivative.
TEST_F(TermSizes, OfAMixtureOverMassPointsAreThoseOfItsCombinations) {
  for (double shift : shifts) {
    SCOPED_TRACE(shiftText(shift));
    qelModelSpec::the(qelTRUE);
    std::string text = model(shift, true, false, false,
                             "B_T1 -0.7 -10 10 0\nB_T2 -0.1 -10 10 0\n"
                             "P1 0.6 0 1 1\nP2 0.4 0 1 0\n");
    for (const char* a : {"1 A AV1 ASC_A * ONE", "2 B ONE ASC_B * ONE"}) {
      const std::string line = a;
      text = kestrumtest::edited(text, line,
                                 line + " + B_T * T" + line.substr(0, 1));
    }
    text = kestrumtest::edited(text, "3 C AV3 $NONE", "3 C AV3 B_T * T1");
    text = kestrumtest::edited(text, "[Model]",
                               "[DiscreteDistributions]\n"
                               "B_T < B_T1 ( P1 ) B_T2 ( P2 ) >\n\n[Model]");
    ASSERT_NO_FATAL_FAILURE(loadModel(text));
    qelModelSpec* spec = qelModelSpec::the();
    qelIterator<qelBetaLikeParameter>* it = spec->createAllBetaIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter q = it->currentItem();
      compBeta[q.id] = (!q.isFixed && !q.hasDiscreteDistribution) ? 1 : 0;
    }
    const unsigned long mass[2] = {spec->getBetaId("B_T1", err),
                                   spec->getBetaId("B_T2", err)};
    const unsigned long probability[2] = {spec->getBetaId("P1", err),
                                          spec->getBetaId("P2", err)};
    ASSERT_EQ(NULL, err);
    qelProbaMnlModel m(full.get());
    qelDiscreteParameterProba mixture(&m, NULL);
    for (qelObservationData* o : observations) {
      SCOPED_TRACE(o->id);
      // The hand computation first: the evaluation leaves B_T at the last
      // combination's mass point.
      const std::size_t chosen = o->choice - 1;
      std::vector<double> massSize(2, 0.0);
      std::vector<double> others(names.size() + 1, 0.0);
      double shares[2];
      double sumOfShares = 0.0;
      for (int c = 0; c < 2; ++c) {
        std::vector<double> b = coefficients();
        b[4] = (*beta)[mass[c]];
        // The time term as the random coefficient's mean at no spread.
        b[5] = 0.0;
        const AtDraw a = atDraw(*o, b, true, true, 0.0);
        shares[c] = (*beta)[probability[c]] *
                    probabilities(a, availableIn(*o), scale * *mu)[chosen];
        const std::vector<double> e =
            drawSizes(a, availableIn(*o), chosen, scale, *mu);
        for (std::size_t k = 0; k < e.size(); ++k) {
          others[k] += shares[c] * std::fabs(o->weight) * e[k];
        }
        massSize[c] = shares[c] * std::fabs(o->weight) * e[4];
        sumOfShares += shares[c];
      }
      evaluateTwice(
          [&](qelItemTermSizes* asked, qelVariables* d, qelReal* muDeriv) {
            mixture.setTermSizes(asked);
            mixture.evalProbaLog(o, NULL, beta, x, scale, qelBadId, qelFALSE,
                                 compBeta, compParam, qelTRUE, qelFALSE, d,
                                 NULL, muDeriv, NULL, mu, NULL, &success, NULL,
                                 qelFALSE, NULL, err);
            mixture.setTermSizes(NULL);
          });
      std::vector<double> expected(others);
      for (double& e : expected) e /= sumOfShares;
      for (std::size_t k : {0u, 1u, 2u, 3u}) {
        expectSize(expected[k], ids[k], names[k]);
      }
      EXPECT_NEAR(expected[names.size()], sizes.mu,
                  tolerance * expected[names.size()]);
      EXPECT_EQ(muWithout, muWithSizes);
      for (int c = 0; c < 2; ++c) {
        expectSize(massSize[c] / sumOfShares, mass[c],
                   c == 0 ? "B_T1" : "B_T2");
      }
      // P1 is fixed: no size; P2's weight derivative w / P2.
      EXPECT_EQ(0.0, sizes.beta[probability[0]]);
      expectSize(shares[1] * std::fabs(o->weight / (*beta)[probability[1]]) /
                     sumOfShares,
                 probability[1], "P2");
    }
  }
}
