#ifndef qelProbaProbitModel_h
#define qelProbaProbitModel_h

#include <vector>

#include "qelNormal.h"
#include "qelObservationData.h"
#include "qelProbaModel.h"

/**
 * The binary probit model of one observation and one draw:
 * P = Phi((V_chosen - V_other) / mu) over exactly two alternatives, with
 * the derivatives of P (or of ln P) with respect to the betas. It has no
 * model parameters, no derivative with respect to mu, no SNP terms, no
 * generated code, and does not use group scales: a specification whose
 * group scales are not all 1 is refused.
 */
class qelProbaProbitModel : public qelProbaModel {
 public:
  explicit qelProbaProbitModel(qelUtility* utility);
  virtual ~qelProbaProbitModel();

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

  /// "Binary probit model".
  virtual qelString getModelName(qelError*& err);
  /// "No specific information available".
  virtual qelString getInfo();
  /// Refused: "Feature not implemented for probit models".
  virtual void generateCppCodePerDraw(std::ostream& cppFile,
                                      const qelCppDrawTarget& target,
                                      qelBoolean derivatives,
                                      qelError*& err);

 private:
  qelNormalCdf normalCdf;
  qelObservationData::qelAttributeBlock* currentAttributes;
  unsigned long choiceId;
  unsigned long numberOfBetas;
  unsigned long observationId;
  unsigned short chosenIndex;
  unsigned short otherIndex;
  qelVariables utilities;
  qelReal normalArgument;
  qelReal proba;
  qelVariables chosenUtilDeriv;
  qelVariables otherUtilDeriv;
  /// Work vectors sized and group scales checked at this object's first
  /// evaluation.
  bool first;
};

#endif
