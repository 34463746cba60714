#ifndef qelDiscreteParameterProba_h
#define qelDiscreteParameterProba_h

#include <ostream>
#include <utility>
#include <vector>

#include "qelItemTermSizes.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelAggregateObservationData;
class qelError;
class qelIndividualData;
class qelObservationData;
class qelProbaMnlModel;
class qelProbaModel;
class qelProbaPanelModel;
class qelSecondDerivatives;

/**
 * The mixture of an observation model, or of a panel model, over every
 * combination of the mass points of the discrete parameters (one mass
 * point per parameter, the last-declared varying fastest). For each
 * combination c the discrete parameters take the values of the chosen mass
 * points in the specification, the model gives its term L_c of the item
 * (an observation, an aggregate observation or a panel individual), and
 * the combination weighs w_c, the product of the chosen probability
 * coefficients as they stand. On panel data one combination holds for all
 * the observations of an individual (a latent class per individual).
 *
 * The values are written into the beta value vector only: the records of
 * the discrete parameters keep their own fixed flag, so that the flags of
 * the mass points never leak into them.
 *
 * The term of an observation, or of an individual, of weight w is
 * w ln(sum_c w_c P_c), P_c the combination's simulated probability of the
 * item (L_c = w ln P_c); that of an aggregate observation is
 * ln(sum_c w_c exp(L_c)). The sum is formed with
 * the largest ln w_c + ln P_c taken out, so that combinations of very
 * small probability neither underflow it to 0 nor give infinite
 * derivatives. The derivative of a coefficient is the sum over every
 * place it enters: a mass point receives, besides the model's derivative
 * with respect to it (when a utility uses it directly), the model's
 * derivative with respect to the discrete parameter in the combinations
 * that choose it; a probability coefficient p, besides the model's, the
 * derivative w / p of the weight of its combinations. A combination of
 * weight 0 adds nothing to the value, but when exactly one of its
 * probabilities is 0 the mixture's derivative with respect to that one is
 * the model's probability times the product of the others: the model is
 * then asked for its value alone. The model is asked for the discrete
 * parameter's derivative whenever one of its mass points is wanted, so
 * that a fixed mass point does not cut the derivative of the others.
 *
 * Built by the likelihood and by the sample enumeration when the
 * specification has discrete parameters; owned by its builder. Both models
 * are borrowed.
 */
class qelDiscreteParameterProba {
 public:
  qelDiscreteParameterProba(qelProbaModel* model,
                            qelProbaPanelModel* panelModel);
  ~qelDiscreteParameterProba();
  qelDiscreteParameterProba(const qelDiscreteParameterProba&) = delete;
  qelDiscreteParameterProba& operator=(const qelDiscreteParameterProba&) =
      delete;

  /// The mixture's term of one observation (or of the aggregate
  /// observation when `observation` is null), with the same arguments and
  /// output contract as qelProbaModel::evalProbaLog.
  qelReal evalProbaLog(
      qelObservationData* observation,
      qelAggregateObservationData* aggObservation, qelVariables* beta,
      const qelVariables* x, qelReal scale, unsigned long scaleIndex,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelSecondDerivatives* secondDeriv,
      qelBoolean* success, qelVariables* gradient, qelBoolean computeBHHH,
      std::vector<qelVariables>* bhhh, qelError*& err);

  /// The mixture's term of one panel individual, with the same arguments
  /// and output contract as qelProbaPanelModel::evalProbaLog.
  qelReal evalPanelProba(
      qelIndividualData* individual, qelVariables* beta,
      const qelVariables* x, qelReal scale, unsigned long scaleIndex,
      qelBoolean noDerivative, const std::vector<qelBoolean>& compBeta,
      const std::vector<qelBoolean>& compParam, qelBoolean computeMu,
      qelBoolean computeScale, qelVariables* betaDeriv,
      qelVariables* paramDeriv, qelReal* muDeriv, qelReal* scaleDeriv,
      const qelReal* mu, qelBoolean* success, qelVariables* gradient,
      qelBoolean computeBHHH, std::vector<qelVariables>* bhhh,
      qelError*& err);

  /// Refused: "Code generation not implemented for discrete parameters
  /// models"; nothing is written.
  void generateCppCode(std::ostream& out, qelBoolean withDerivatives,
                       qelError*& err);

  /// The sizes of the terms of the derivatives that the next passes'
  /// items write, in the passes that fill the scores' factor: the wrapped
  /// model tells each combination's, which combine as the combinations'
  /// derivatives do. Null, the default, asks for none. Borrowed.
  void setTermSizes(qelItemTermSizes* sizes) { termSizes = sizes; }

  /// A pass of the likelihood over observations at `beta`, with the
  /// derivatives flagged by `compBeta` (null for a pass of values), ahead:
  /// where the model is a logit that evaluates its classes from flat tables
  /// (qelProbaMnlModel::beginClassPass), each class of each observation
  /// takes them (true is returned), and the flags handed to the classes
  /// are prepared once. `endPass` ends it; the mixture is then evaluated as
  /// it is outside a pass.
  bool beginPass(const qelVariables* beta,
                 const std::vector<qelBoolean>* compBeta);
  void endPass();

  /// Number of discrete parameters that have mass points.
  unsigned long getNbrRanges() const;
  /// The next value passes evaluate one latent class alone: the
  /// combinations in which discrete parameter `parameter` (its position
  /// among those that have mass points) takes its mass point `term`,
  /// weighted by the other parameters' probabilities, not by that mass
  /// point's own, so that each item's term is the class's probability of
  /// it (a pass of one class, which costs a pass of the mixture divided by
  /// the number of the parameter's mass points). A `parameter` of
  /// qelBadId gives the whole mixture again. Passes with derivatives are
  /// never restricted.
  void keepOneClass(unsigned long parameter, unsigned long term) {
    keptParameter = parameter;
    keptTerm = term;
  }
  /// Where the class that value passes keep alone is one combination (the
  /// mass points of a model's only discrete parameter), the value of its
  /// mass point written into `beta`'s slot of the discrete parameter, the
  /// slot's value before into `saved`: the pass is then the wrapped
  /// model's own at the class, which costs a pass of the model without the
  /// mixture. False, `beta` untouched, where no class is kept or several
  /// discrete parameters combine.
  bool writeKeptClass(qelVariables* beta,
                      std::pair<unsigned long, qelReal>* saved) const;
  /// Cause of the last numerical failure (the model's when it failed).
  const qelString& getFailureCause() const;
  /// Data row of the observation that failed in the last failed panel
  /// evaluation, as the panel model names it; qelBadId when the mixture
  /// itself failed or the item was no individual.
  unsigned long getFailureRowId() const;

 private:
  /// What every combination of one evaluation shares.
  struct Request {
    qelVariables* beta;
    const qelVariables* x;
    qelBoolean noDerivative;
    const std::vector<qelBoolean>* compBeta;
    const std::vector<qelBoolean>* compParam;
    qelBoolean computeMu;
    qelBoolean computeScale;
    qelVariables* betaDeriv;
    qelVariables* paramDeriv;
    qelReal* muDeriv;
    qelReal* scaleDeriv;
    qelBoolean* success;
  };

  /// The mixture of the item of weight `weight` over the combinations.
  /// `evaluate(flags, betaDeriv, paramDeriv, muDeriv, scaleDeriv, success,
  /// err)` gives the wrapped model's term of the item at the current
  /// combination: the panel model's when Panel, the observation model's
  /// otherwise. When the wrapped model is missing, the error says so; when
  /// it fails without error, its cause (and, for the panel model, its row
  /// id) is recorded as the mixture's.
  template <bool Panel, class Evaluate>
  qelReal mix(qelReal weight, const Request& r, Evaluate& evaluate,
              qelError*& err);
  /// The steps of mix. With derivatives: the sums cleared and the model's
  /// flags prepared where the pass did not; the pass's flagged betas (null
  /// outside a pass).
  const std::vector<unsigned long>* beginSums(const Request& r,
                                              std::size_t nbrParam);
  /// The probability of the current combination whose derivative it gives
  /// alone (its one probability of 0, wanted, the others' product
  /// positive), qelBadId where none.
  unsigned long zeroProbability(const std::vector<qelBoolean>& compBeta,
                                std::size_t zeroAt, qelReal others) const;
  /// The combination's derivatives and sizes cleared before the model's
  /// evaluation.
  void clearCombination(const Request& r, std::size_t nbrParam,
                        bool withDerivatives, const qelItemTermSizes* sizes);
  /// The model's failure recorded as the mixture's.
  template <bool Panel>
  void recordModelFailure(const Request& r);
  /// The combination's contribution, of logarithm `logContribution`, added
  /// into the value sum and the derivative sums relative to `largest`.
  void addCombination(qelReal logContribution, qelReal weight,
                      unsigned long zero, const Request& r,
                      const std::vector<unsigned long>* listed,
                      qelItemTermSizes* sizes, qelReal& largest,
                      qelReal& sum);
  /// The mixture's derivatives added into the request's outputs; false,
  /// the failure recorded, where one is not finite.
  bool addDerivatives(const Request& r,
                      const std::vector<unsigned long>* listed, qelReal sum,
                      qelItemTermSizes* sizes);
  /// The first combination into `chosen`, false when there is none (no
  /// discrete parameter); then the next one in the odometer's order, the
  /// last parameter moving fastest, false after the last.
  bool firstCombination();
  bool nextCombination();
  /// Gives the discrete parameters, in the beta value vector, the values
  /// of the current combination's mass points and returns its weight;
  /// `zeroAt` is the position of its one probability equal to 0
  /// (qelBadId when none or several are) and `others` the product of its
  /// other probabilities.
  bool setCombination(qelVariables* beta, qelReal* weight,
                      std::size_t* zeroAt, qelReal* others, qelError*& err);
  /// Whether the current combination is one of the class that value
  /// passes keep alone (keepOneClass), its weight then into
  /// combinationWeight.
  bool keepsCombination(const qelVariables& beta);
  /// The flags handed to the model: the caller's, plus each discrete
  /// parameter whose mass points are wanted.
  void prepareModelFlags(const std::vector<qelBoolean>& compBeta);
  /// Adds the model's derivative with respect to each discrete parameter
  /// to that of its chosen mass point, and w / p to that of each wanted
  /// probability.
  void mapDerivatives(const qelVariables* beta,
                      const std::vector<qelBoolean>& compBeta,
                      qelReal weight);
  /// log(weight) for the combination at `position` of the walk: a
  /// combination's weight is the same for every item of a pass, and its
  /// logarithm is taken again only where the weight changes.
  qelReal logOfWeight(std::size_t position, qelReal weight);
  /// Multiplies the value sum and the flagged derivative sums by
  /// `rescale`; the flagged betas are those `listed` where it is not null.
  void rescaleSums(qelReal rescale, const Request& r,
                   const std::vector<unsigned long>* listed, qelReal* sum);
  /// The sizes of the combination's terms as mapDerivatives maps its
  /// derivatives, then times c into the sums of the sizes at the flagged
  /// betas.
  void addCombinationSizes(const qelVariables* beta,
                           const std::vector<qelBoolean>& compBeta,
                           qelReal weight, qelReal c);

  qelProbaModel* model;
  qelProbaPanelModel* panelModel;
  /// The mass points of every discrete parameter that has some, read from
  /// the specification once: the ids of each one's mass point and of its
  /// probability (qelBadId for a record missing, which leaves the ids
  /// invalid), parameter k's from massTerms[termsFirst[k]] to
  /// massTerms[termsFirst[k + 1] - 1]; the parameters' own ids.
  struct MassTerm {
    unsigned long massPoint;
    unsigned long probability;
  };
  std::vector<MassTerm> massTerms;
  std::vector<std::size_t> termsFirst;
  std::vector<unsigned long> discreteParamIds;
  /// The current combination: per parameter, the position in massTerms of
  /// its chosen mass point.
  std::vector<std::size_t> chosen;
  qelReal combinationWeight;
  /// Size of the beta vector the ids were checked against.
  unsigned long nbrBetas;
  bool idsValid;
  qelString failureCause;
  unsigned long failureRowId;

  std::vector<qelBoolean> modelCompBeta;
  /// In a pass (beginPass): the logit that evaluates the classes, null when
  /// the model does not, and the flags of the pass that modelCompBeta was
  /// prepared from (null for a pass of values or outside a pass).
  qelProbaMnlModel* classLogit = NULL;
  const std::vector<qelBoolean>* passCompBeta = NULL;
  /// The pass's flagged betas, below its number of betas.
  std::vector<unsigned long> passBetaIds;
  std::size_t passBetaCount = 0;
  qelVariables combinationBetaDeriv;
  qelVariables combinationParamDeriv;
  qelReal combinationMuDeriv;
  qelReal combinationScaleDeriv;
  // Sums over the combinations, relative to the largest contribution.
  qelVariables sumBetaDeriv;
  qelVariables sumParamDeriv;
  qelReal sumMuDeriv;
  qelReal sumScaleDeriv;
  /// Where the items' sizes of the terms go (null: none asked), those of
  /// the current combination and their sums beside sumBetaDeriv.
  qelItemTermSizes* termSizes = NULL;
  /// The class that value passes keep alone (keepOneClass); qelBadId for
  /// the whole mixture.
  unsigned long keptParameter = qelBadId;
  unsigned long keptTerm = qelBadId;
  /// The last weight of each combination of the walk, and its logarithm.
  std::vector<std::pair<qelReal, qelReal> > weightLogs;
  qelItemTermSizes combinationSizes;
  qelItemTermSizes sumSizes;
};

#endif
