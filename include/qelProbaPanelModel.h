#ifndef qelProbaPanelModel_h
#define qelProbaPanelModel_h

#include <ostream>
#include <vector>

#include "qelTypes.h"
#include "qelVariables.h"

class qelError;
class qelIndividualData;

/**
 * Probability model of one panel individual: the weighted logarithm of
 * the probability of all of the individual's observed choices (averaged
 * over the draws for a mixture), with its derivatives.
 *
 * The likelihood's panel pass calls `evalProbaLog` once per individual and
 * trial point, after it has found the scale of the individual's group. A
 * numerical failure (a probability that cannot be computed) is no error:
 * the model writes false to the success flag and records the cause, which
 * the pass reads with `getFailureCause`; only false is ever written to
 * the flag. Derivative outputs are accumulators: the model adds the
 * derivatives of the individual's term into them.
 *
 * The logit and GEV panel families derive from this class.
 */
class qelProbaPanelModel {
 public:
  qelProbaPanelModel();
  virtual ~qelProbaPanelModel();
  qelProbaPanelModel(const qelProbaPanelModel&) = delete;
  qelProbaPanelModel& operator=(const qelProbaPanelModel&) = delete;

  /// The individual's term of the sample log-likelihood: its weight times
  /// the logarithm of the probability of all its observations, with the
  /// derivatives added into the flagged outputs. `gradient`,
  /// `computeBHHH` and `bhhh` belong to the calling likelihood and are
  /// only handed on.
  virtual qelReal evalProbaLog(
      qelIndividualData* individual, qelVariables* beta,
      const qelVariables* x, qelReal scale, unsigned long scaleIndex,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelVariables* gradient,
      qelBoolean computeBHHH, std::vector<qelVariables>* bhhh,
      qelError*& err) = 0;

  virtual qelString getModelName(qelError*& err) = 0;
  /// Run information shown at the end of an estimation.
  virtual qelString getInfo();
  /// C++ text of one individual for the generated estimator. This frame
  /// writes nothing and answers "Not yet implemented".
  virtual void generateCppCode(std::ostream& cppFile, qelBoolean withGradient,
                               qelError*& err);

  /// Cause of the last numerical failure (empty when none since
  /// construction or the last `clearFailureCause`).
  const qelString& getFailureCause() const;
  void clearFailureCause();

 protected:
  /// Writes false to `success` and keeps `cause`. Failure paths only.
  void recordFailure(qelBoolean* success, const qelString& cause);

 private:
  qelString failureCause;
};

#endif
