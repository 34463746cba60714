#ifndef qelProbaMnlModel_h
#define qelProbaMnlModel_h

#include <vector>

#include "qelObservationData.h"
#include "qelProbaModel.h"

/**
 * The multinomial logit model of one observation and one draw:
 * P_c = exp(s mu V_c) / sum_j exp(s mu V_j) over the available
 * alternatives, s the group scale. With the logarithm (one draw) it adds
 * the gradient of ln P_c, its derivatives with respect to mu and the scale
 * and, on request, the second derivatives of the weighted term with
 * respect to the betas; with the probability (draws of a mixture) the
 * derivatives of P_c itself.
 *
 * Work arrays are sized at the object's first evaluation and reused; the
 * exponent statistics accumulate over the object's life for `getInfo`.
 * The per-draw evaluation in log form is also the observation term of
 * the panel logit model (`qelProbaMnlPanelModel`).
 */
class qelProbaMnlModel : public qelProbaModel {
 public:
  explicit qelProbaMnlModel(qelUtility* utility);
  virtual ~qelProbaMnlModel();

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

  /// "Multinomial Logit Model".
  virtual qelString getModelName(qelError*& err);
  /// The smallest exponent argument met, then the underflow and overflow
  /// counts when not 0.
  virtual qelString getInfo();
  virtual void generateCppCodePerDraw(std::ostream& cppFile,
                                      const qelCppDrawTarget& target,
                                      qelBoolean derivatives,
                                      qelBoolean secondDerivatives,
                                      qelError*& err);
  /// The utility's arrays, with the table of its derivatives and
  /// `meanDerivative` for the exact Hessian.
  void generateCppCodeWorkArraysPerDraw(std::ostream& cppFile,
                                        qelBoolean derivatives,
                                        qelBoolean secondDerivatives,
                                        const qelString& fixedRows,
                                        qelError*& err) override;

  /// With two draws or more and a utility that keeps its terms without
  /// draws apart, the draws add only the derivatives of the terms with a
  /// draw and sum their weights per alternative; `endDraws` adds the
  /// derivatives of the other terms once, with the summed weights.
  void beginDraws(unsigned long nbrDraws, qelBoolean derivatives) override;
  qelBoolean endDraws(qelObservationData* observation, unsigned long lastDraw,
                      qelVariables* beta,
                      const std::vector<qelBoolean>& compBeta,
                      qelVariables* betaDeriv, qelBoolean* success,
                      qelError*& err) override;
  void dropDraws() override;
  qelBoolean addsFlaggedDerivativesOnly() const override;

  qelReal getMinExpArgument() const;
  qelReal getMaxExpArgument() const;
  unsigned long getUnderflow() const;
  unsigned long getOverflow() const;

 private:
  /// Utilities of the available alternatives and the utility of the one
  /// with the largest argument s mu V; false after an error of the
  /// utility function.
  bool computeUtilities(qelObservationData* observation,
                        unsigned long drawNumber, qelVariables* beta,
                        qelReal sm, qelError*& err);
  /// Beta derivatives of every available utility into `utilDerivatives`,
  /// for the second derivatives.
  bool computeUtilityDerivatives(qelObservationData* observation,
                                 unsigned long drawNumber, qelVariables* beta,
                                 qelError*& err);
  /// Adds the second derivatives of the observation's weighted term.
  bool addSecondDerivatives(qelObservationData* observation, qelReal factor,
                            qelSecondDerivatives* secondDeriv,
                            qelError*& err);
  /// sum_j P_j V~_j over the available alternatives.
  qelReal meanShiftedUtility(const qelObservationData* observation) const;
  void failDerivative(qelBoolean* success, const qelString& which);

  qelReal minExpArgument;
  qelReal maxExpArgument;
  unsigned long overflow;
  unsigned long underflow;

  std::vector<qelObservationData::qelAttributes>* attributes;
  unsigned long choice;
  unsigned long obsId;
  unsigned long nbrAlternatives;
  qelVariables V;
  qelVariables expV;
  qelVariables expArgument;
  qelReal maxUtility;
  qelReal sumExp;
  qelVariables probVec;
  qelReal lsumExp;
  qelReal result;
  unsigned long choiceIndex;
  /// The choice whose internal index `choiceIndex` holds.
  unsigned long indexedChoice;
  /// By user id of the choice, its internal index (qelBadId until looked
  /// up once), so that a change of choice costs no look-up.
  std::vector<unsigned long> choiceIndexById;
  unsigned long nbrBeta;
  /// The specification's number of betas, read with `nbrBeta`.
  unsigned long specBetaCount = 0;
  /// Per alternative, the factor of its utility derivatives in the
  /// gradient of the draw.
  qelVariables weights;
  /// Row j: dV_j / dbeta_k for every beta.
  std::vector<qelVariables> utilDerivatives;
  /// Per beta, the probability-weighted mean of the utility derivatives.
  qelVariables term;
  bool first;
  /// Set between beginDraws and the end of the observation's draws when
  /// the derivatives of the terms without draws wait for the end.
  qelBoolean sumDrawWeights;
  /// Per alternative, the sum of `weights` over the draws so far.
  qelVariables drawWeightSums;
};

#endif
