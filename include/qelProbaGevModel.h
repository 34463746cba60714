#ifndef qelProbaGevModel_h
#define qelProbaGevModel_h

#include <vector>

#include "qelObservationData.h"
#include "qelProbaModel.h"

class qelGEV;

/**
 * The GEV model of one observation and one draw (nested, cross-nested and
 * network GEV), over a borrowed generating function G of the arguments
 * y_j = exp(s V~_j), V~ the utilities shifted by their largest value:
 *
 *   P_c = exp(term_c) / sum_j exp(term_j),  term_j = s V~_j + ln G_j,
 *
 * G_j = dG/dy_j. With derivatives it adds those of ln P_c (one draw) or of
 * P_c (draws of a mixture) with respect to the betas, the parameters of G,
 * mu and the group scale, from the second derivatives of G.
 *
 * Work arrays are sized once; the exponent statistics accumulate over the
 * object's life for `getInfo`. The per-draw evaluation in log form is also
 * the observation term of the panel GEV model (`qelProbaGevPanelModel`);
 * a chosen alternative with G_c of 0 gives minus infinity there (a
 * probability of 0), which the callers test.
 */
class qelProbaGevModel : public qelProbaModel {
 public:
  qelProbaGevModel(qelGEV* gev, qelUtility* utility);
  virtual ~qelProbaGevModel();

  void setGevFunction(qelGEV* gev);

  qelReal evalProbaPerDraw(qelBoolean logOfProba,
                           qelObservationData* observation,
                           unsigned long drawNumber, qelVariables* beta,
                           const qelVariables* x, qelReal scale,
                           qelBoolean noDerivative,
                           const std::vector<qelBoolean>& compBeta,
                           const std::vector<qelBoolean>& compParam,
                           qelBoolean computeMu, qelBoolean computeScale,
                           qelVariables* betaDeriv, qelVariables* paramDeriv,
                           qelReal* muDeriv, qelReal* scaleDeriv,
                           const qelReal* mu, qelSecondDerivatives* secondDeriv,
                           qelBoolean snpActive, qelReal snpFactor,
                           qelBoolean* success, qelError*& err) override;

  /// The sizes of the terms of the derivatives that the last
  /// evalProbaPerDraw with derivatives added: the score along a beta,
  /// s sum_m (A_cm - sum_j P_j A_jm) dV_m/dbeta, A_jm = [j = m] +
  /// G_jm y_m / G_j, weighs each utility's derivative terms with
  /// s (|A_cm| + sum_j P_j |A_jm|); mu and the group scale, whose scores
  /// read the utilities shifted by their largest (which round as the
  /// utilities' own terms do), weigh the utilities' magnitudes alike, over
  /// mu and over s (a logit's sizes where G is a logit's). The nest
  /// parameters' scores are their own size.
  qelBoolean addDrawTermSizes(qelObservationData* observation,
                              unsigned long drawNumber, qelVariables* beta,
                              const std::vector<qelBoolean>& compBeta,
                              qelBoolean logOfProba, qelBoolean snpActive,
                              qelReal snpFactor, qelReal scale,
                              const qelReal* mu, qelBoolean computeMu,
                              qelBoolean computeScale, qelItemTermSizes& sizes,
                              qelError*& err) override;

  /// The generating function's name.
  qelString getModelName(qelError*& err) override;
  qelString getInfo() override;
  ExpRecord getExpRecord() const override;
  void setExpRecord(const ExpRecord& record) override;
  void generateCppCodePerDraw(std::ostream& cppFile,
                              const qelCppDrawTarget& target,
                              qelBoolean derivatives, qelError*& err) override;
  /// The utility's arrays with the table of its derivatives, `term`,
  /// `termDeriv` and the generating function's arrays.
  void generateCppCodeWorkArraysPerDraw(std::ostream& cppFile,
                                        qelBoolean derivatives,
                                        const qelString& fixedRows,
                                        qelError*& err) override;

  qelReal getMinExpArgument() const;
  qelReal getMaxExpArgument() const;
  unsigned long getUnderflow() const;
  unsigned long getOverflow() const;

 private:
  bool setUp(qelObservationData* observation, qelVariables* beta,
             qelError*& err);
  bool computeExponentials(qelObservationData* observation,
                           unsigned long drawNumber, qelVariables* beta,
                           qelReal scale, qelBoolean* success,
                           qelError*& err);
  /// G_j and the terms; false on an error or a failure.
  bool computeTerms(qelObservationData* observation, qelVariables* beta,
                    const qelVariables* x, qelReal scale,
                    qelBoolean derivatives, const qelReal* mu,
                    qelBoolean* success, qelError*& err);
  bool betaGradient(qelObservationData* observation, unsigned long drawNumber,
                    qelVariables* beta, const qelVariables* x, qelReal scale,
                    const std::vector<qelBoolean>& compBeta,
                    qelVariables* betaDeriv, const qelReal* mu,
                    qelBoolean logOfProba, qelBoolean* success,
                    qelError*& err);
  bool paramGradient(qelObservationData* observation, const qelVariables* x,
                     const std::vector<qelBoolean>& compParam,
                     qelVariables* paramDeriv, const qelReal* mu,
                     qelBoolean logOfProba, qelBoolean* success,
                     qelError*& err);
  bool muAndScale(qelObservationData* observation, const qelVariables* x,
                  qelBoolean computeMu, qelBoolean computeScale,
                  qelReal* muDeriv, qelReal* scaleDeriv, const qelReal* mu,
                  qelBoolean logOfProba, qelBoolean* success, qelError*& err);
  /// Derivative of the returned value from those of the terms: that of
  /// ln P_c (log form) or of P_c.
  qelReal resultDerivative(const qelObservationData* observation,
                           qelBoolean logOfProba) const;
  /// True when the alternative takes part in the denominator.
  bool contributes(const qelObservationData* observation,
                   unsigned long j) const;
  /// Fails the draw for a derivative that is not finite.
  bool checkDerivative(qelReal value, const char* which,
                       qelBoolean* success);
  /// A numerical error of the generating function or of the utility is a
  /// failure; any other error is reported.
  void reportError(qelError*& err) const;

  qelGEV* gevFunction;
  qelReal minExpArgument;
  qelReal maxExpArgument;
  unsigned long overflow;
  unsigned long underflow;
  std::vector<unsigned long> selectionBiasIds;
  qelObservationData::qelAttributeBlock* attributes;
  unsigned long choice;
  unsigned long obsId;
  unsigned long nbrAlternatives;
  unsigned long chosenIndex;
  qelVariables V;
  qelVariables term;
  qelVariables termDeriv;
  qelVariables expV;
  qelReal maxUtility;
  qelVariables firstDeriv_xi;
  qelReal Delta;
  qelReal result;
  qelReal theResult;
  unsigned long nbrBetas;
  std::vector<qelVariables> secondDeriv_xi_xj;
  /// DV[k][j]: the scale times dV_j / dbeta_k, for the flagged betas.
  std::vector<qelVariables> DV;
  qelVariables dVdBeta;
  qelBoolean correctForSelectionBias;
  bool first;
  /// The last draw's derivatives were computed: its work arrays hold what
  /// addDrawTermSizes reads.
  bool derivativesDone = false;
  /// The weights of the utilities' derivative terms in the sizes.
  qelVariables weightSizes;
};

#endif
