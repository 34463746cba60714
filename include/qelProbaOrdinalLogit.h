#ifndef qelProbaOrdinalLogit_h
#define qelProbaOrdinalLogit_h

#include <map>
#include <utility>
#include <vector>

#include "qelObservationData.h"
#include "qelProbaModel.h"

class qelBetaLikeParameter;

/**
 * The ordinal logit model of one observation and one draw. Two
 * alternatives; d = V_0 - V_1 (internal order: the alternative whose name
 * sorts first minus the other) is a latent index, and the thresholds (betas
 * of the specification) cut the real line into intervals known by their
 * numbers. The observation's choice is the number of its interval:
 *
 *   P = F(mu (d - tau_lo)) - F(mu (d - tau_hi)),  F(z) = 1 / (1 + e^-z),
 *
 * F taken as 1 without a lower threshold (the interval given as $NONE)
 * and 0 without an upper one. Derivatives with respect to the betas,
 * thresholds included; none with respect to mu. A probability that is not
 * positive (thresholds out of order) fails the evaluation through the
 * success flag. Group scales are not used: a specification whose group
 * scales are not all 1 is refused.
 */
class qelProbaOrdinalLogit : public qelProbaModel {
 public:
  explicit qelProbaOrdinalLogit(qelUtility* utility);
  virtual ~qelProbaOrdinalLogit();

  virtual qelReal evalProbaPerDraw(
      qelBoolean logOfProba, qelObservationData* observation,
      unsigned long drawNumber, qelVariables* beta, const qelVariables* x,
      qelReal scale, qelBoolean noDerivative,
      const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean snpActive, qelReal snpFactor, qelBoolean* success,
      qelError*& err);

  /// "Ordinal logit model".
  virtual qelString getModelName(qelError*& err);
  /// The intervals and their thresholds.
  virtual qelString getInfo();
  /// Refused: "Feature not implemented for ordinal logit models".
  virtual void generateCppCodePerDraw(std::ostream& cppFile,
                                      const qelCppDrawTarget& target,
                                      qelBoolean derivatives,
                                      qelError*& err);

 private:
  typedef std::pair<qelBetaLikeParameter*, qelBetaLikeParameter*> Bounds;
  /// Builds the interval table and sizes the work vectors.
  bool prepare(qelVariables* beta, qelError*& err);

  /// Interval number -> (lower threshold, upper threshold); null for an
  /// unbounded side. The records belong to the specification.
  std::map<unsigned long, Bounds> intervals;
  qelObservationData::qelAttributeBlock* currentAttributes;
  unsigned long chosenInterval;
  unsigned long numberOfBetas;
  unsigned long observationId;
  qelVariables utilities;
  qelReal utilityDifference;
  qelReal proba;
  qelVariables utilDeriv0;
  qelVariables utilDeriv1;
  bool first;
};

#endif
