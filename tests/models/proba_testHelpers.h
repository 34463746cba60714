#ifndef KESTRUM_PROBA_TEST_HELPERS_H
#define KESTRUM_PROBA_TEST_HELPERS_H

// The fixture of the probability-model tests: a specification read from a
// model text over a small data text, its sample, and a utility function
// written for the test from explicit (parameter, attribute) terms, so that
// the models are checked against values computed independently here.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../sample/sample_testHelpers.h"
#include "qelErrMiscError.h"
#include "qelErrNumerical.h"
#include "qelIterator.h"
#include "qelModelSpec.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"
#include "qelUtility.h"
#include "qelValueVariables.h"

namespace probatest {

// One term of a test utility: beta * attribute, times draw `draw` of the
// current draw vector when `draw` is not negative.
struct Term {
  std::string beta;
  std::string attribute;
  int draw;
};

// A utility linear in the parameters, alternative by alternative (internal
// order), from terms resolved by name against the specification.
class TestUtility : public qelUtility {
 public:
  TestUtility(const std::vector<std::vector<Term> >& alternatives,
              bool linear = true)
      : linear(linear) {
    qelModelSpec* spec = qelModelSpec::the();
    qelError* e = NULL;
    for (const auto& alt : alternatives) {
      std::vector<Resolved> r;
      for (const Term& t : alt) {
        Resolved x;
        x.betaId = spec->getBetaId(t.beta, e);
        qelBoolean found = qelFALSE;
        x.attrId = spec->getUsedAttributeId(t.attribute, &found);
        EXPECT_TRUE(found) << t.attribute;
        x.draw = t.draw;
        r.push_back(x);
      }
      terms.push_back(r);
    }
    EXPECT_EQ(NULL, e);
    delete e;
  }

  qelReal computeFunction(unsigned long, unsigned long, unsigned long altIndex,
                          qelVariables* beta,
                          qelObservationData::qelAttributeBlock* a,
                          qelError*& err) override {
    ++calls;
    if (failAt == calls) {
      err = failNumerical ? static_cast<qelError*>(new qelErrNumerical("bad"))
                          : new qelErrMiscError("utility failed");
      return 0.0;
    }
    qelReal v = 0.0;
    for (const Resolved& t : terms[altIndex]) {
      v += (*beta)[t.betaId] * factor(t, a, err);
    }
    return v;
  }

  qelVariables* computeBetaDerivative(
      unsigned long, unsigned long, unsigned long altIndex, qelVariables*,
      qelObservationData::qelAttributeBlock* a, qelVariables* d,
      qelError*& err) override {
    for (const Resolved& t : terms[altIndex]) {
      (*d)[t.betaId] += factor(t, a, err);
    }
    return d;
  }

  qelVariables computeCharDerivative(
      unsigned long, unsigned long, unsigned long, qelVariables*,
      qelObservationData::qelAttributeBlock*, qelError*&) override {
    return qelVariables();
  }
  qelString getName() const override { return "test"; }
  qelBoolean isLinearUtilitiesSection() const override { return linear; }
  void generateCppCode(std::ostream& out, unsigned long altIndex,
                       qelError*&) override {
    out << "U" << altIndex;
  }
  void generateCppDerivativeCode(std::ostream& out, unsigned long altIndex,
                                 unsigned long betaIndex,
                                 qelError*&) override {
    out << "D" << altIndex << "_" << betaIndex;
  }

  // The n-th call of computeFunction fails (numerically or not).
  unsigned long failAt = 0;
  bool failNumerical = true;
  unsigned long calls = 0;

 private:
  struct Resolved {
    unsigned long betaId;
    unsigned long attrId;
    int draw;
  };
  static qelReal factor(const Resolved& t,
                        qelObservationData::qelAttributeBlock* a,
                        qelError*& err) {
    qelReal x = (*a)[t.attrId].value;
    if (t.draw >= 0) {
      x *= qelValueVariables::the()->getRandomDrawValue(t.draw, err);
    }
    return x;
  }
  std::vector<std::vector<Resolved> > terms;
  bool linear;
};

// The data of the fixture: columns ONE CHOICE T1 T2 T3 AV3 W.
inline std::string fixtureData() {
  return "ONE CHOICE T1 T2 T3 AV3 W\n"
         "1 1 10 12 15 1 2\n"
         "1 2 20 15 10 1 1\n"
         "1 3 5 8 30 1 1\n"
         "1 2 30 25 20 0 3\n";
}

// Alternatives A, B, C over the fixture's columns; `extra` adds sections.
inline std::string fixtureModel(const std::string& betas,
                                const std::string& extra,
                                const std::string& type = "$MNL") {
  return "[Choice]\nCHOICE\n\n[Beta]\n" + betas +
         "\n[Utilities]\n"
         "1 A ONE ASC_A * ONE + B_T * T1\n"
         "2 B ONE ASC_B * ONE + B_T * T2\n"
         "3 C AV3 B_T * T3\n\n" +
         extra + "\n[Model]\n" + type + "\n";
}

inline std::string fixtureBetas() {
  return "ASC_A 0.5 -10 10 0\nASC_B -0.2 -10 10 0\nB_T -0.1 -10 10 0\n";
}

inline std::vector<std::vector<Term> > fixtureTerms() {
  return {{{"ASC_A", "ONE", -1}, {"B_T", "T1", -1}},
          {{"ASC_B", "ONE", -1}, {"B_T", "T2", -1}},
          {{"B_T", "T3", -1}}};
}

// A read specification and sample, and what an evaluation is handed.
class ProbaFixture : public sampletest::ReadSample {
 protected:
  void load(const std::string& model, const std::string& data) {
    ASSERT_EQ(NULL, read(model, data)) << err->describe();
    qelModelSpec* spec = qelModelSpec::the();
    spec->copyParametersValue(err);
    ASSERT_EQ(NULL, err);
    beta = spec->getPtrBetaParameters();
    x = spec->getPtrModelParameters();
    mu = spec->getPtrMu();
    observations.clear();
    std::unique_ptr<qelIterator<qelObservationData*> > it =
        sample->createObsIterator();
    for (it->first(); !it->isDone(); it->next()) {
      observations.push_back(it->currentItem());
    }
    compBeta.assign(beta->size(), 1);
    compParam.assign(x->size(), 1);
  }

  // Sum of the terms of every observation; derivatives added into the
  // outputs when asked.
  qelReal loglike(qelProbaModel& model, bool derivatives,
                  qelVariables* betaDeriv = NULL,
                  qelVariables* paramDeriv = NULL, qelReal* muDeriv = NULL,
                  qelSecondDerivatives* second = NULL) {
    qelReal total = 0.0;
    for (qelObservationData* o : observations) {
      total += model.evalProbaLog(
          o, NULL, beta, x, 1.0, qelBadId, !derivatives, compBeta, compParam,
          derivatives && muDeriv != NULL, qelFALSE, betaDeriv, paramDeriv,
          muDeriv, NULL, mu, second, &success, NULL, qelFALSE, NULL, err);
      if (err != NULL) ADD_FAILURE() << err->describe();
    }
    return total;
  }

  // Central finite difference of f at entry k of v.
  static qelReal centralDifference(qelVariables& v, std::size_t k,
                                   const std::function<qelReal()>& f,
                                   qelReal h = 1e-6) {
    const qelReal keep = v[k];
    v[k] = keep + h;
    const qelReal up = f();
    v[k] = keep - h;
    const qelReal down = f();
    v[k] = keep;
    return (up - down) / (2.0 * h);
  }

  qelVariables* beta = NULL;
  qelVariables* x = NULL;
  qelReal* mu = NULL;
  std::vector<qelObservationData*> observations;
  std::vector<qelBoolean> compBeta;
  std::vector<qelBoolean> compParam;
  qelBoolean success = qelTRUE;
};

// ln P of the chosen alternative under a logit with utilities v (over the
// available ones) and factor s mu.
inline qelReal logitLogProba(const std::vector<qelReal>& v,
                             const std::vector<bool>& available,
                             std::size_t chosen, qelReal smu) {
  qelReal sum = 0.0;
  for (std::size_t j = 0; j < v.size(); ++j) {
    if (available[j]) sum += std::exp(smu * v[j]);
  }
  return smu * v[chosen] - std::log(sum);
}

}  // namespace probatest

#endif
