// A lognormal coefficient written in [GeneralizedUtilities],
// - exp( LMU [ LSIG ] ) * C / 2, beside a normal one in [Utilities]: the
// logit's simulated log-likelihood and its gradient, in a cross-section
// and in a panel (its individuals prepared draw after draw, or, with the
// lognormal coefficient drawn per row, evaluated row by row), against a
// simulation written here from the sample's draws and its central
// differences, with weights, an alternative that some rows lack, a fixed
// constant, and a mass at zero.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "proba_testHelpers.h"
#include "qelIndividualData.h"
#include "qelLinearUtility.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"

namespace {

using probatest::ProbaFixture;

const char* const data =
    "ID CHOICE ONE AV1 AV3 T1 T2 C1 C3 W\n"
    "1 1 1 1 1 1.0 1.2 0.5 0.8 2\n"
    "1 3 1 1 0 2.0 1.5 1.2 0.4 2\n"
    "1 2 1 0 1 0.5 0.8 0.7 1.1 2\n"
    "1 3 1 1 1 3.0 0.4 0.2 2.1 2\n"
    "2 2 1 1 1 3.0 2.5 0.3 0.9 0.5\n"
    "3 3 1 0 1 1.5 0.5 1.4 0.2 1\n"
    "3 1 1 1 1 2.2 1.1 0.6 1.3 1\n";

// The model, the lognormal coefficient drawn per person when `panel`
// holds its name, with the sections of `extra`.
std::string model(const std::string& panel, const std::string& extra) {
  return "[Choice]\nCHOICE\n\n[Beta]\n"
         "ASC_A 0.3 -10 10 0\nASC_B -0.2 -10 10 1\nB_T -0.6 -10 10 0\n"
         "S_T 0.9 -10 10 0\nLMU -0.5 -10 10 0\nLSIG 0.4 -10 10 0\n\n"
         "[Utilities]\n"
         "1 A AV1 ASC_A * ONE + B_T [ S_T ] * T1\n"
         "2 B ONE ASC_B * ONE + B_T [ S_T ] * T2\n"
         "3 C AV3 $NONE\n\n"
         "[GeneralizedUtilities]\n"
         "1 - exp( LMU [ LSIG ] ) * C1 / 2\n"
         "3 - exp( LMU [ LSIG ] ) * C3 / 2\n\n"
         "[Weight]\nW\n\n" +
         (panel.empty() ? std::string() : "[PanelData]\nID\n" + panel + "\n\n") +
         extra + "[Draws]\n30\n\n[Model]\n$MNL\n";
}

// ln(sum_r e^(l_r)) - ln R, by its largest term.
qelReal logMean(const std::vector<qelReal>& l) {
  qelReal m = l[0];
  for (qelReal v : l) m = std::max(m, v);
  qelReal s = 0.0;
  for (qelReal v : l) s += std::exp(v - m);
  return m + std::log(s) - std::log(qelReal(l.size()));
}

class Lognormal : public ProbaFixture {
 protected:
  void loadModel(const std::string& text) {
    load(text, data);
    qelModelSpec* spec = qelModelSpec::the();
    full.reset(spec->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
    for (const char* name : {"ASC_A", "ASC_B", "B_T", "S_T", "LMU", "LSIG"}) {
      ids.push_back(spec->getBetaId(name, err));
      ASSERT_EQ(NULL, err);
    }
    compBeta[ids[1]] = qelFALSE;  // the fixed ASC_B
    qelBoolean found = qelFALSE;
    timeDraw = spec->getRandomAttributeId(spec->buildRandomName("B_T", "S_T"),
                                          &found);
    ASSERT_TRUE(found);
    costDraw = spec->getRandomAttributeId(
        spec->buildRandomName("LMU", "LSIG"), &found);
    ASSERT_TRUE(found);
    individuals.clear();
    if (!spec->isPanelData()) return;
    std::unique_ptr<qelIterator<qelIndividualData*> > it =
        sample->createIndIterator();
    for (it->first(); !it->isDone(); it->next()) {
      individuals.push_back(it->currentItem());
    }
    ASSERT_EQ(3u, individuals.size());
  }

  qelReal attribute(const qelObservationData& o, const char* name) {
    qelBoolean known = qelFALSE;
    const unsigned long id =
        qelModelSpec::the()->getUsedAttributeId(name, &known);
    EXPECT_TRUE(known) << name;
    return o.attributes[id].value;
  }

  // ln P of the row's choice at draw r of its draws, at the betas b.
  qelReal logProba(const qelObservationData& o, unsigned long r,
                   const qelVariables& b, qelReal smu) {
    const qelReal time = b[ids[2]] + b[ids[3]] * o.getDraw(r, timeDraw);
    const qelReal normal = o.isDrawAtZero(r, costDraw)
                               ? 0.0
                               : b[ids[4]] + b[ids[5]] * o.getDraw(r, costDraw);
    const qelReal cost = -std::exp(normal);
    const std::vector<qelReal> v = {
        b[ids[0]] + time * attribute(o, "T1") + cost * attribute(o, "C1") / 2,
        b[ids[1]] + time * attribute(o, "T2"),
        cost * attribute(o, "C3") / 2};
    const std::vector<bool> available = {o.availability[0] != 0, true,
                                         o.availability[2] != 0};
    return probatest::logitLogProba(
        v, available, static_cast<std::size_t>(o.choice - 1), smu);
  }

  // sum_i w_i ln (1/R sum_r prod_n P_n(r)) over the persons, or, for a
  // cross-section, sum_n w_n ln (1/R sum_r P_n(r)) over the rows.
  qelReal simulated(const qelVariables& b, bool panel, qelReal smu = 1.0) {
    const unsigned long R = qelModelSpec::the()->getAlgoNumberOfDraws();
    qelReal total = 0.0;
    std::vector<qelReal> L(R, 0.0);
    if (!panel) {
      for (const qelObservationData* o : observations) {
        for (unsigned long r = 1; r <= R; ++r) {
          L[r - 1] = logProba(*o, r, b, smu);
        }
        total += o->weight * logMean(L);
      }
      return total;
    }
    for (const qelIndividualData* ind : individuals) {
      L.assign(R, 0.0);
      for (const qelObservationData& o : ind->theObservations) {
        for (unsigned long r = 1; r <= R; ++r) {
          L[r - 1] += logProba(o, r, b, smu);
        }
      }
      total += ind->theObservations.front().weight * logMean(L);
    }
    return total;
  }

  // The model's log-likelihood and gradient against the simulation's and
  // its central differences.
  void expectTheSimulation(bool panel, qelReal smu) {
    qelVariables g(beta->size(), 0.0);
    qelVariables p(x->size(), 0.0);
    qelReal ll = 0.0;
    if (panel) {
      qelProbaMnlPanelModel m(full.get());
      for (qelIndividualData* ind : individuals) {
        ll += m.evalProbaLog(ind, beta, x, smu, qelBadId, qelFALSE, compBeta,
                             compParam, qelFALSE, qelFALSE, &g, &p, NULL,
                             NULL, mu, &success, NULL, qelFALSE, NULL, err);
        ASSERT_EQ(NULL, err) << err->describe();
      }
    } else {
      qelProbaMnlModel m(full.get());
      for (qelObservationData* o : observations) {
        ll += m.evalProbaLog(o, NULL, beta, x, smu, qelBadId, qelFALSE,
                             compBeta, compParam, qelFALSE, qelFALSE, &g,
                             &p, NULL, NULL, mu, NULL, &success, NULL,
                             qelFALSE, NULL, err);
        ASSERT_EQ(NULL, err) << err->describe();
      }
    }
    EXPECT_EQ(qelTRUE, success);
    const qelReal expected = simulated(*beta, panel, smu);
    EXPECT_NEAR(expected, ll, 1e-12 * std::fabs(expected));
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!compBeta[ids[k]]) {
        EXPECT_EQ(0.0, g[ids[k]]);
        continue;
      }
      const qelReal fd = centralDifference(
          *beta, ids[k], [&]() { return simulated(*beta, panel, smu); });
      EXPECT_NEAR(fd, g[ids[k]], 1e-6 * std::max(1.0, std::fabs(fd)))
          << "beta " << k;
    }
  }

  // Whether the linear utility prepares every person for its draws.
  bool prepared() {
    qelLinearUtility* linear = full->linearUtilityOfEveryTerm();
    if (linear == NULL) return false;
    const unsigned long R = qelModelSpec::the()->getAlgoNumberOfDraws();
    for (const qelIndividualData* ind : individuals) {
      if (linear->prepareObservations(ind->theObservations.data(),
                                      ind->theObservations.size(), beta,
                                      R) == NULL) {
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<qelUtility> full;
  std::vector<unsigned long> ids;
  unsigned long timeDraw = 0;
  unsigned long costDraw = 0;
  std::vector<qelIndividualData*> individuals;
};

}  // namespace

// The generalized utility hands its terms to the linear one, whose tables
// then hold every term.
TEST_F(Lognormal, CrossSection) {
  loadModel(model("", ""));
  ASSERT_NE(nullptr, full->linearUtilityOfEveryTerm());
  expectTheSimulation(false, 1.0);
}

// Both coefficients drawn per person: the persons are prepared, the
// lognormal coefficient's value and gradient computed once per person and
// draw; at a negative scale, and with a mass at zero, where the normal
// under the exponential is 0.
TEST_F(Lognormal, PanelOfPreparedPersons) {
  for (const char* extra : {"", "[MassAtZero]\nLMU_LSIG 0.3\n\n"}) {
    SCOPED_TRACE(extra);
    qelModelSpec::the(qelTRUE);
    loadModel(model("B_T_S_T\nLMU_LSIG", extra));
    ASSERT_TRUE(prepared());
    // The draws on the mass at zero, of which there are some.
    std::size_t atZero = 0;
    for (const qelIndividualData* ind : individuals) {
      const qelObservationData& o = ind->theObservations.front();
      for (unsigned long r = 1; r <= 30; ++r) {
        atZero += o.isDrawAtZero(r, costDraw) ? 1 : 0;
      }
    }
    EXPECT_EQ(*extra == 0, atZero == 0);
    for (qelReal smu : {1.0, -0.7}) {
      SCOPED_TRACE(smu);
      expectTheSimulation(true, smu);
    }
  }
}

// The lognormal coefficient drawn per row: the persons cannot be
// prepared, and their rows are evaluated one by one.
TEST_F(Lognormal, PanelWithTheLognormalCoefficientDrawnPerRow) {
  loadModel(model("B_T_S_T", ""));
  ASSERT_FALSE(prepared());
  expectTheSimulation(true, 1.0);
}
