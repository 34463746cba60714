#ifndef KESTRUM_UTILITY_TEST_SUPPORT_H
#define KESTRUM_UTILITY_TEST_SUPPORT_H

// A specification read from a model text, an observation of its used
// attributes with draws, and the coefficient vector by name, for the tests
// of the utility functions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../modelspec/indexing_testHelpers.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelRowConstantSubtrees.h"
#include "qelUtility.h"
#include "qelValueVariables.h"

namespace utiltest {

// Makes draw `r` (from 0) of the observation, with its mass-at-zero flags,
// the current draw of the evaluation environment. The only place where the
// tests publish draws.
inline void publishDraw(qelObservationData& obs, unsigned long r) {
  qelValueVariables::the()->setCurrentDraw(&obs, r + 1);
}

class UtilitySpec : public indexingtest::IndexedSpec {
 protected:
  void TearDown() override {
    qelValueVariables::the()->clearPublishedVectors();
    indexingtest::IndexedSpec::TearDown();
  }

  // Reads the model text over the data columns; the test stops on error.
  void read(const std::string& text, const std::vector<std::string>& columns) {
    readModel(text, columns);
    ASSERT_EQ(NULL, err) << errorText();
  }

  unsigned long attrId(const std::string& name) {
    qelBoolean found = qelFALSE;
    unsigned long id = spec->getUsedAttributeId(name, &found);
    EXPECT_TRUE(found) << name;
    return id;
  }

  qelBetaLikeParameter beta(const std::string& name) {
    qelBoolean found = qelFALSE;
    qelBetaLikeParameter p = spec->getBeta(name, &found);
    EXPECT_TRUE(found) << name;
    return p;
  }

  // The coefficient vector by id: every coefficient at its model-file value
  // unless `values` names it.
  qelVariables coefficients(const std::map<std::string, double>& values) {
    qelVariables b(spec->getNbrTotalBeta(), 0.0);
    qelIterator<qelBetaLikeParameter>* it = spec->createBetaIterator();
    for (it->first(); !it->isDone(); it->next()) {
      qelBetaLikeParameter p = it->currentItem();
      b[p.id] = p.defaultValue;
    }
    for (const auto& v : values) b[beta(v.first).id] = v.second;
    return b;
  }

  // An observation of id `id` whose used attributes hold `values` (the
  // others 0) and `draws` draws; draw r of draw attribute d is
  // drawValues[r][d] when given. After the used attributes, the entries
  // of the generalized utilities' kept parts and factors hold their values
  // as the sample reader computes them (NaN for one that fails).
  qelObservationData observation(
      unsigned long id, const std::map<std::string, double>& values,
      const std::vector<std::vector<double> >& drawValues = {}) {
    const unsigned long nDrawAttr = spec->getNbrDrawAttributesPerObservation();
    qelObservationData obs(spec->getNbrAlternatives(),
                           spec->getNbrAttributeSlots(), nDrawAttr, 0,
                           drawValues.empty() ? 1 : drawValues.size());
    obs.id = id;
    for (auto& a : obs.attributes) a.value = 0.0;
    for (const auto& v : values) {
      qelBoolean found = qelFALSE;
      unsigned long id = spec->getUsedAttributeId(v.first, &found);
      if (found) obs.attributes[id].value = v.second;
    }
    keepParts(obs);
    qelValueVariables::the()->setAttributes(NULL);
    for (std::size_t r = 0; r < drawValues.size(); ++r) {
      for (std::size_t d = 0; d < drawValues[r].size() && d < nDrawAttr; ++d) {
        obs.setDraw(r + 1, d, drawValues[r][d]);
      }
    }
    return obs;
  }

  // The entries of the kept parts, then of the factors, of `obs`, whose
  // attributes it leaves published.
  void keepParts(qelObservationData& obs) {
    const qelRowConstantSubtrees& parts = spec->getRowConstantSubtrees();
    const unsigned long first = parts.getFirstSlot();
    const unsigned long n = parts.getNbrSubtrees();
    qelValueVariables::the()->setAttributes(&obs.attributes);
    auto entry = [](const qelArithNode* node, double sign) {
      qelError* e = NULL;
      const double v = (node != NULL) ? node->getValue(e) : 1.0;
      const bool kept = e == NULL && std::isfinite(v);
      delete e;
      return kept ? sign * v : std::numeric_limits<double>::quiet_NaN();
    };
    for (unsigned long k = 0; k < n; ++k) {
      obs.attributes[first + k].value = entry(parts.getSubtree(k), 1.0);
    }
    for (unsigned long k = 0; k < parts.getNbrFactors(); ++k) {
      obs.attributes[first + n + k].value =
          entry(parts.getFactor(k), parts.getFactorSign(k));
    }
  }

  // Publishes the observation's attributes and its draw r (from 0).
  void select(qelObservationData& obs, unsigned long r) {
    qelValueVariables::the()->setAttributes(&obs.attributes);
    publishDraw(obs, r);
  }

  std::unique_ptr<qelUtility> fullUtility() {
    std::unique_ptr<qelUtility> u(spec->getFullUtilityFunction(err));
    EXPECT_EQ(NULL, err) << errorText();
    return u;
  }
};

}  // namespace utiltest

#endif
