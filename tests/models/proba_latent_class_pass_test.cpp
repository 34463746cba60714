// The latent classes of a logit taken from flat tables in a pass of the
// likelihood (qelDiscreteParameterProba::beginPass,
// qelProbaMnlModel::classTerm): each observation's mixture term and its
// derivatives are those of the model's frame to the last bit, with weights
// of 1 and others, an unavailable alternative, a class of probability 0,
// the mu and scale derivatives, and its count of the exponentials that
// underflow is the frame's and that of the classes' arguments computed
// here; the mixture is the plain two-class logit
// computed here, its gradient the differences of that one; what the tables
// cannot take (a utility that is not finite) fails as the frame fails.

#include <algorithm>
#include <cstring>
#include <limits>

#include "proba_testHelpers.h"
#include "qelDiscreteParameterProba.h"
#include "qelLinearUtility.h"
#include "qelProbaMnlModel.h"

namespace {

using probatest::ProbaFixture;

// The fixture's rows: times of A, B and C, C's availability, the chosen
// alternative and the weight.
struct Row {
  qelReal t1, t2, t3;
  bool av3;
  std::size_t chosen;
  qelReal w;
};
const Row rows[] = {{10, 12, 15, true, 0, 2},
                    {20, 15, 10, true, 1, 1},
                    {5, 8, 30, true, 2, 1},
                    {30, 25, 20, false, 1, 3}};

// A point of the two classes.
struct Point {
  qelReal ascA, ascB, bt1, bt2, p1, p2;
};

// sum_n w_n ln(p1 P_n(bt1) + p2 P_n(bt2)), P_n the logit with factor s mu.
qelReal plainMixture(const Point& p, qelReal smu) {
  qelReal total = 0.0;
  for (const Row& r : rows) {
    qelReal s = 0.0;
    for (const auto& c :
         {std::make_pair(p.bt1, p.p1), std::make_pair(p.bt2, p.p2)}) {
      const std::vector<qelReal> v = {p.ascA + c.first * r.t1,
                                      p.ascB + c.first * r.t2, c.first * r.t3};
      s += c.second * std::exp(probatest::logitLogProba(v, {true, true, r.av3},
                                                        r.chosen, smu));
    }
    total += r.w * std::log(s);
  }
  return total;
}

// The exponentials of the two classes' shifted arguments s mu V_j - max_i
// s mu V_i over all rows that underflow (at most the smallest normal
// number), each class taken.
unsigned long plainUnderflows(const Point& p, qelReal smu) {
  unsigned long count = 0;
  for (const Row& r : rows) {
    for (qelReal bt : {p.bt1, p.bt2}) {
      const std::vector<qelReal> v = {p.ascA + bt * r.t1, p.ascB + bt * r.t2,
                                      bt * r.t3};
      const std::size_t n = r.av3 ? 3 : 2;
      qelReal top = -std::numeric_limits<qelReal>::infinity();
      for (std::size_t j = 0; j < n; ++j) top = std::max(top, smu * v[j]);
      for (std::size_t j = 0; j < n; ++j) {
        if (std::exp(smu * v[j] - top) <= qelMinReal) ++count;
      }
    }
  }
  return count;
}

bool sameBits(qelReal a, qelReal b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What one evaluation of every observation gives.
struct Terms {
  std::vector<qelReal> terms;
  std::vector<qelVariables> betaDeriv;
  std::vector<qelReal> muDeriv;
  std::vector<qelReal> scaleDeriv;
  std::vector<qelBoolean> success;
  std::vector<qelString> causes;
  /// The exponentials that underflowed, by the model's count.
  unsigned long underflows = 0;
};

class LatentClassPass : public ProbaFixture {
 protected:
  void SetUp() override {
    ProbaFixture::SetUp();
    load(probatest::fixtureModel(probatest::fixtureBetas() +
                                     "B_T1 -0.1 -10 10 0\nB_T2 -0.05 -10 10 0\n"
                                     "P1 0.6 0 1 0\nP2 0.4 0 1 0\n",
                                 "[Weight]\nW\n[DiscreteDistributions]\n"
                                 "B_T < B_T1 ( P1 ) B_T2 ( P2 ) >\n"
                                 "[LinearConstraints]\nP1 + P2 = 1.0\n"),
         probatest::fixtureData());
    // The likelihood's flags: every coefficient but the discrete
    // parameter's own, which is not estimated.
    qelIterator<qelBetaLikeParameter>* it =
        qelModelSpec::the()->createAllBetaIterator();
    for (it->first(); !it->isDone(); it->next()) {
      const qelBetaLikeParameter p = it->currentItem();
      compBeta[p.id] = p.hasDiscreteDistribution ? 0 : 1;
    }
    utility.reset(new qelLinearUtility(qelFALSE));
    // As the run driver says once it has checked the rows.
    utility->setSampleHoldsMissingCode(qelFALSE);
    model.reset(new qelProbaMnlModel(utility.get()));
    mixture.reset(new qelDiscreteParameterProba(model.get(), NULL));
  }

  unsigned long id(const std::string& name) {
    return qelModelSpec::the()->getBetaId(name, err);
  }
  void setPoint(const Point& p) {
    (*beta)[id("ASC_A")] = p.ascA;
    (*beta)[id("ASC_B")] = p.ascB;
    (*beta)[id("B_T1")] = p.bt1;
    (*beta)[id("B_T2")] = p.bt2;
    (*beta)[id("P1")] = p.p1;
    (*beta)[id("P2")] = p.p2;
  }

  // Every observation's term, one by one, from fresh outputs; in a pass
  // of the likelihood when `pass`.
  Terms evaluate(bool pass, bool derivatives, bool muAndScale, qelReal scale) {
    if (pass) {
      EXPECT_TRUE(mixture->beginPass(beta, derivatives ? &compBeta : NULL));
    }
    Terms t;
    const unsigned long underflowsBefore = model->getUnderflow();
    for (qelObservationData* o : observations) {
      qelVariables g(beta->size(), 0.0);
      qelReal muDeriv = 0.0;
      qelReal scaleDeriv = 0.0;
      qelBoolean ok = qelTRUE;
      t.terms.push_back(mixture->evalProbaLog(
          o, NULL, beta, x, scale, qelBadId, !derivatives, compBeta, compParam,
          muAndScale, muAndScale, &g, NULL, &muDeriv, &scaleDeriv, mu, NULL,
          &ok, NULL, qelFALSE, NULL, err));
      EXPECT_EQ(NULL, err);
      t.betaDeriv.push_back(g);
      t.muDeriv.push_back(muDeriv);
      t.scaleDeriv.push_back(scaleDeriv);
      t.success.push_back(ok);
      t.causes.push_back(ok ? qelString() : mixture->getFailureCause());
    }
    if (pass) mixture->endPass();
    t.underflows = model->getUnderflow() - underflowsBefore;
    return t;
  }

  // The pass's terms are the frame's, bit for bit.
  void expectSameBits(const Terms& frame, const Terms& pass,
                      const std::string& what) {
    EXPECT_EQ(frame.underflows, pass.underflows) << what;
    for (std::size_t n = 0; n < frame.terms.size(); ++n) {
      SCOPED_TRACE(what + ", observation " + std::to_string(n));
      EXPECT_EQ(frame.success[n], pass.success[n]);
      EXPECT_EQ(frame.causes[n], pass.causes[n]);
      EXPECT_TRUE(sameBits(frame.terms[n], pass.terms[n]))
          << frame.terms[n] << " " << pass.terms[n];
      EXPECT_TRUE(sameBits(frame.muDeriv[n], pass.muDeriv[n]));
      EXPECT_TRUE(sameBits(frame.scaleDeriv[n], pass.scaleDeriv[n]));
      for (std::size_t k = 0; k < beta->size(); ++k) {
        if (!compBeta[k]) continue;
        EXPECT_TRUE(sameBits(frame.betaDeriv[n][k], pass.betaDeriv[n][k]))
            << "beta " << k << ": " << frame.betaDeriv[n][k] << " "
            << pass.betaDeriv[n][k];
      }
    }
  }

  std::unique_ptr<qelLinearUtility> utility;
  std::unique_ptr<qelProbaMnlModel> model;
  std::unique_ptr<qelDiscreteParameterProba> mixture;
};

const Point kInterior = {0.5, -0.2, -0.1, -0.05, 0.6, 0.4};

TEST_F(LatentClassPass, ClassesFromTheTablesAreTheFramesToTheLastBit) {
  struct Case {
    const char* what;
    Point point;
    qelReal scale;
  };
  const Case cases[] = {
      {"interior", kInterior, 1.0},
      {"another scale", kInterior, 1.3},
      // The second class has probability 0: its probability's derivative
      // takes the class's value alone.
      {"a class of probability 0", {0.5, -0.2, -0.1, -0.05, 1.0, 0.0}, 1.0},
      // Classes far apart, whose terms need the rescaling of the sums.
      {"classes far apart", {2.0, -1.5, -0.02, -0.9, 0.3, 0.7}, 1.0},
      // The first class's arguments of the second row's A and of the third
      // row's C lie 999.5 and 2500.5 below their rows' largest: their
      // exponentials underflow, and are counted once an evaluation.
      {"exponentials that underflow", {0.5, -0.2, -100.0, -0.05, 0.6, 0.4},
       1.0},
  };
  for (const Case& c : cases) {
    setPoint(c.point);
    for (int form = 0; form < 3; ++form) {
      const bool derivatives = form != 0;
      const bool muAndScale = form == 2;
      const std::string what =
          std::string(c.what) + (form == 0   ? ", values"
                                 : form == 1 ? ", gradient"
                                             : ", mu, scale");
      const Terms frame = evaluate(false, derivatives, muAndScale, c.scale);
      const Terms pass = evaluate(true, derivatives, muAndScale, c.scale);
      expectSameBits(frame, pass, what);
      if (c.point.p1 > 0.0 && c.point.p2 > 0.0) {
        EXPECT_EQ(plainUnderflows(c.point, c.scale), pass.underflows) << what;
      }
    }
  }
}

TEST_F(LatentClassPass, MixtureIsThePlainTwoClassLogit) {
  setPoint(kInterior);
  ASSERT_TRUE(mixture->beginPass(beta, &compBeta));
  qelVariables g(beta->size(), 0.0);
  qelReal total = 0.0;
  for (qelObservationData* o : observations) {
    total += mixture->evalProbaLog(o, NULL, beta, x, 1.0, qelBadId, qelFALSE,
                                   compBeta, compParam, qelFALSE, qelFALSE, &g,
                                   NULL, NULL, NULL, mu, NULL, &success, NULL,
                                   qelFALSE, NULL, err);
  }
  mixture->endPass();
  ASSERT_EQ(NULL, err);
  ASSERT_EQ(qelTRUE, success);
  const qelReal expected = plainMixture(kInterior, 1.0);
  EXPECT_NEAR(expected, total, 1e-12 * std::fabs(expected));
  // Central differences of the plain mixture, coefficient by coefficient.
  const char* const names[] = {"ASC_A", "ASC_B", "B_T1", "B_T2", "P1", "P2"};
  for (int k = 0; k < 6; ++k) {
    const qelReal h = 1e-6;
    Point up = kInterior, down = kInterior;
    (&up.ascA)[k] += h;
    (&down.ascA)[k] -= h;
    const qelReal fd =
        (plainMixture(up, 1.0) - plainMixture(down, 1.0)) / (2.0 * h);
    EXPECT_NEAR(fd, g[id(names[k])], 1e-6 * (1.0 + std::fabs(fd))) << names[k];
  }
}

TEST_F(LatentClassPass, WhatTheTablesDoNotTakeFailsAsTheFrameFails) {
  // A utility that is not finite in the first class.
  setPoint({0.5, -0.2, 1e308, -0.05, 0.6, 0.4});
  for (bool derivatives : {false, true}) {
    const Terms frame = evaluate(false, derivatives, false, 1.0);
    ASSERT_EQ(qelFALSE, frame.success[0]);
    EXPECT_FALSE(frame.causes[0].empty());
    expectSameBits(frame, evaluate(true, derivatives, false, 1.0),
                   derivatives ? "gradient" : "values");
  }
  // A utility of the test's own: the frame takes every class.
  probatest::TestUtility own(probatest::fixtureTerms());
  qelProbaMnlModel frameOnly(&own);
  qelDiscreteParameterProba other(&frameOnly, NULL);
  EXPECT_FALSE(other.beginPass(beta, &compBeta));
  other.endPass();
}

}  // namespace
