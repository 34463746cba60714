#ifndef KESTRUM_COUNTING_MNL_MODEL_H
#define KESTRUM_COUNTING_MNL_MODEL_H

#include <vector>

#include "qelProbaMnlModel.h"

namespace liketest {

// The logit, recording each pass over the sample: a pass starts whenever
// the first observation it met comes again. It can also fail every
// evaluation with derivatives (a derivative that cannot be computed) while
// the value alone succeeds.
class CountingMnlModel : public qelProbaMnlModel {
 public:
  struct Pass {
    bool derivatives;
    bool hessian;
    qelVariables beta;  // the coefficients of the pass, by id
  };

  explicit CountingMnlModel(qelUtility* u) : qelProbaMnlModel(u) {}

  qelReal evalProbaPerDraw(
      qelBoolean logOfProba, qelObservationData* observation,
      unsigned long drawNumber, qelVariables* beta, const qelVariables* x,
      qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean snpActive, qelReal snpFactor, qelBoolean* success,
      qelError*& err) override {
    if (firstObservation == nullptr) firstObservation = observation;
    if (observation == firstObservation && drawNumber <= 1) {
      passes.push_back({!noDerivative, secondDeriv != nullptr, *beta});
    }
    if (failDerivatives && !noDerivative) {
      recordFailure(success, "derivative refused by the test");
      return 0.0;
    }
    return qelProbaMnlModel::evalProbaPerDraw(
        logOfProba, observation, drawNumber, beta, x, scale, noDerivative,
        compBeta, compParam, computeMu, computeScale, betaDeriv, paramDeriv,
        muDeriv, scaleDeriv, mu, secondDeriv, snpActive, snpFactor, success,
        err);
  }

  unsigned long derivativePasses() const {
    unsigned long n = 0;
    for (const Pass& p : passes) n += p.derivatives ? 1 : 0;
    return n;
  }

  std::vector<Pass> passes;
  bool failDerivatives = false;

 private:
  const qelObservationData* firstObservation = nullptr;
};

}  // namespace liketest

#endif
