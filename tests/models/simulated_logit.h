#ifndef KESTRUM_SIMULATED_LOGIT_H
#define KESTRUM_SIMULATED_LOGIT_H

// A fixture for the models of three alternatives whose random coefficients
// sit in generalized utilities: the model's simulated log-likelihood and
// gradient, in a cross-section or over the persons of a panel, against a
// simulation that the test writes from the sample's draws (its logProba)
// and that simulation's central differences. The tests of the lognormal
// coefficient and of the forms of generalized utilities use it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "proba_testHelpers.h"
#include "qelIndividualData.h"
#include "qelProbaMnlModel.h"
#include "qelProbaMnlPanelModel.h"

namespace probatest {

// Rows of three persons (ID), of whom the first has four; the first
// alternative is missing from two rows, the third from one; weights W.
const char* const personsSample =
    "ID CHOICE ONE AV1 AV3 T1 T2 C1 C3 W\n"
    "1 1 1 1 1 1.0 1.2 0.5 0.8 2\n"
    "1 3 1 1 0 2.0 1.5 1.2 0.4 2\n"
    "1 2 1 0 1 0.5 0.8 0.7 1.1 2\n"
    "1 3 1 1 1 3.0 0.4 0.2 2.1 2\n"
    "2 2 1 1 1 3.0 2.5 0.3 0.9 0.5\n"
    "3 3 1 0 1 1.5 0.5 1.4 0.2 1\n"
    "3 1 1 1 1 2.2 1.1 0.6 1.3 1\n";

// ln(sum_r e^(l_r)) - ln R, by its largest term.
inline qelReal logMean(const std::vector<qelReal>& l) {
  qelReal m = l[0];
  for (qelReal v : l) m = std::max(m, v);
  qelReal s = 0.0;
  for (qelReal v : l) s += std::exp(v - m);
  return m + std::log(s) - std::log(qelReal(l.size()));
}

// The value of the used attribute `name` in the row `o`.
inline qelReal attributeOf(const qelObservationData& o, const char* name) {
  qelBoolean known = qelFALSE;
  const unsigned long id =
      qelModelSpec::the()->getUsedAttributeId(name, &known);
  EXPECT_TRUE(known) << name;
  return o.attributes[id].value;
}

class SimulatedLogit : public ProbaFixture {
 protected:
  // ln P of the row's choice at draw r of its draws, at the betas b and
  // the factor smu.
  virtual qelReal logProba(const qelObservationData& o, unsigned long r,
                           const qelVariables& b, qelReal smu) = 0;

  // Reads `text` on `data`, builds the utility, looks up the coefficients
  // `names` (their positions in `ids`), lists the persons of a panel, of
  // whom there must be `persons`.
  void loadSimulated(const std::string& text, const char* data,
                     const std::vector<const char*>& names,
                     std::size_t persons) {
    load(text, data);
    qelModelSpec* spec = qelModelSpec::the();
    full.reset(spec->getFullUtilityFunction(err));
    ASSERT_EQ(NULL, err);
    ids.clear();
    for (const char* name : names) {
      ids.push_back(spec->getBetaId(name, err));
      ASSERT_EQ(NULL, err);
    }
    individuals.clear();
    if (!spec->isPanelData()) return;
    std::unique_ptr<qelIterator<qelIndividualData*> > it =
        sample->createIndIterator();
    for (it->first(); !it->isDone(); it->next()) {
      individuals.push_back(it->currentItem());
    }
    ASSERT_EQ(persons, individuals.size());
  }

  // The draw id of the random coefficient of `mean` and `spread`.
  unsigned long drawOf(const char* mean, const char* spread) {
    qelModelSpec* spec = qelModelSpec::the();
    qelBoolean found = qelFALSE;
    const unsigned long id =
        spec->getRandomAttributeId(spec->buildRandomName(mean, spread), &found);
    EXPECT_TRUE(found) << mean << " " << spread;
    return id;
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

  // The model's log-likelihood and gradient at the current betas against
  // the simulation's and its central differences.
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

  std::unique_ptr<qelUtility> full;
  std::vector<unsigned long> ids;
  std::vector<qelIndividualData*> individuals;
};

}  // namespace probatest

#endif
