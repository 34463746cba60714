#ifndef qelModelSpecTables_h
#define qelModelSpecTables_h

#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "qelAlternative.h"
#include "qelBetaLikeParameter.h"
#include "qelCnlAlphaParameter.h"
#include "qelDiscreteParameter.h"
#include "qelDistribType.h"
#include "qelEstimationResult.h"
#include "qelFormatRealNumbers.h"
#include "qelIterator.h"
#include "qelModelSpecTypes.h"
#include "qelLinearConstraint.h"
#include "qelNetworkGevLinkParameter.h"
#include "qelNlNestDefinition.h"
#include "qelRandomParameter.h"
#include "qelRowConstantSubtrees.h"
#include "qelSequenceIterator.h"
#include "qelTypes.h"
#include "qelUtilTerm.h"
#include "qelVariables.h"

class qelArithNode;
class qelArithRandom;
class qelArithVariable;
class qelCorrelationPairs;
class qelEstimationResult;
class qelMyMatrix;
class qelNetworkGevModel;
class qelNonLinearConstraint;
class qelOneZhengFosgerau;

/**
 * The tables of the model specification store (qelModelSpec): what the
 * model file and the data-file headers declare, what the index computation
 * derives from them (ids, estimation-vector indices, value vectors), the
 * draws of the random coefficients, the places of the entries in the model
 * file for the messages, the last results and the store's kept iterators,
 * in the member groups of the store.
 *
 * The store derives from this class privately: its operations, which the
 * files of src/modelspec and src/reports define, read and write these
 * tables by name, and nothing outside the store sees them. The values
 * given here are those of an empty store; the store's constructor sets the
 * record of mu.
 *
 * The tables are named as in the store's member groups, and so are the
 * store's own members (automaticScaling, syntaxError); a few other names
 * are in use for the same things:
 *   automaticScalingActive      -> automaticScaling
 *   largestAlternativeUserId    -> largestAltUserId
 *   altInternalIdsComputed      -> altIdsComputed
 *   cnlAlphaIdsComputed         -> indexComputed
 *   numberOfDraws, algoNumberOfDraws -> nbrOfDraws, algoNbrOfDraws
 *   nbrDrawAttributesPerObservation  -> nbrOfDrawAttributes
 *   availVariables              -> availabilityVariables
 *   nestsForNonZeroAlphas       -> nonZeroAlphasPerAlt
 *   altsForNonZeroAlphas        -> nonZeroAlphasPerNest
 *   altIteratorsForNonZeroAlphas -> nonZeroAlphaAltIterators
 *   nestIteratorsForNonZeroAlphas -> nonZeroAlphaNestIterators
 *   listOfNonLinear...Constraints -> nonLinear...Constraints
 *   allBetaIterator (the handle) -> sharedBetaIterator
 *   allBetaSeqIterator, allModelSeqIterator, allParametersSeqIterator
 *                               -> allBetaIterator, allModelIterator,
 *                                  allParametersIterator
 *   estimationResult            -> estimationResults
 *   zhengFosgerauVariables      -> zhengFosgerauTests
 *   numberOfZhengFosgerauProba  -> nbrProbaZhengFosgerau
 *   selectionBiasPerAlternative -> selectionBiasBetas
 *   firstGatherGradient         -> firstGradientCall
 *   regressionModelOn           -> hasRegressionModel
 *   parserError                 -> syntaxError
 * Record fields (qelRandomParameter): meanParameter -> locationParameter,
 * spreadParameter -> scaleParameter, drawId -> randomAttributeId.
 */
class qelModelSpecTables {
 protected:
  qelModelSpecTables() = default;
  ~qelModelSpecTables() = default;
  qelModelSpecTables(const qelModelSpecTables&) = delete;
  qelModelSpecTables& operator=(const qelModelSpecTables&) = delete;

  // The model type and the constant products, of the types of
  // qelModelSpecTypes.
  qelModelSpecTypes::qelModelType modelType = qelModelSpecTypes::MNL;
  std::vector<qelModelSpecTypes::qelConstantProduct> constantProducts;
  /// The model type the parameter chains were filled for.
  qelModelSpecTypes::qelModelType chainsModelType = qelModelSpecTypes::MNL;

  // Data side: row expressions, data columns, attributes, alternative ids.
  qelArithNode* choiceExpr = NULL;
  qelArithNode* aggLastExpr = NULL;
  qelArithNode* aggWeightExpr = NULL;
  qelArithNode* panelExpr = NULL;
  qelArithNode* weightExpr = NULL;
  qelArithNode* excludeExpr = NULL;
  qelArithNode* groupExpr = NULL;
  qelBoolean modelTypeDefined = qelFALSE;
  std::vector<unsigned long> columns;
  unsigned long nbrNonFixedBetas = 0;
  std::vector<qelString> headerNames;
  std::vector<std::vector<qelString> > headersPerFile;
  std::map<qelString, qelArithNode*> namedExpressions;
  std::vector<qelString> expressionNames;
  std::map<qelString, qelArithVariable*> availabilityVariables;
  std::map<unsigned long, qelString> availabilityNames;
  std::map<qelString, unsigned long> usedAttributes;
  std::vector<qelString> attributeNames;
  std::map<qelString, unsigned long> attributeIds;
  std::map<unsigned long, unsigned long> altIdToInternalId;
  /// The same table indexed by user id (qelBadId where no alternative has
  /// that id), so that the likelihood pass finds the chosen alternative
  /// without a map search; empty when the ids are too large for a table.
  std::vector<unsigned long> altIdToInternalIndex;
  std::map<unsigned long, qelString> altIdToName;
  unsigned long largestAltUserId = 0;
  unsigned long largestGroupUserId = 0;
  qelBoolean altIdsComputed = qelFALSE;
  qelBoolean indexComputed = qelFALSE;
  long nbrSimulatedChoices = 0;
  /// Expressions replaced by a later entry; owned, released at teardown.
  std::vector<qelArithNode*> retiredExpressions;
  /// First entry refused by an add or set operation.
  qelString refusedEntry;
  /// The model file that readFile reads, for the places of entries.
  qelString modelFileName;
  /// Named expressions written with a random coefficient: name to the
  /// coefficient's text and the entry's line.
  std::map<qelString, std::pair<qelString, unsigned long> >
      randomCoefficientsInExpressions;
  /// Named expression to the line of the entry that defined it last.
  std::map<qelString, unsigned long> expressionEntryLines;
  /// Line of the [Utilities] entry of each alternative, by user id.
  std::map<unsigned long, unsigned long> utilityEntryLines;
  /// Line of the [GeneralizedUtilities] entry of each alternative, by
  /// user id.
  std::map<unsigned long, unsigned long> generalizedUtilityEntryLines;
  /// Line of each [Derivatives] entry, by user id and parameter.
  std::map<std::pair<unsigned long, qelString>, unsigned long>
      derivativeEntryLines;
  /// First line of each name written in [GeneralizedUtilities].
  std::map<qelString, unsigned long> generalizedUtilityNameLines;
  /// The line of each alternative that a [NLNests] entry lists, by nest.
  std::map<qelString, std::vector<unsigned long> > nestAlternativeLines;

  // Alternatives, utilities, betas, scales, mu.
  std::map<qelString, qelAlternative> alternatives;
  std::map<qelString, qelAlternative> utilityFormulas;
  std::map<unsigned long, qelArithNode*> nonLinearUtilities;
  /// See getRowConstantSubtrees.
  qelRowConstantSubtrees rowConstantSubtrees;
  std::map<unsigned long, std::map<qelString, qelArithNode*> >
      utilDerivatives;
  std::map<qelString, qelBetaLikeParameter> betas;
  /// The names addBeta declared, so that a second declaration is refused.
  std::set<qelString> declaredBetas;
  std::map<qelString, qelBetaLikeParameter> scales;
  qelBetaLikeParameter mu;

  // Nests and cross-nested alphas.
  std::map<qelString, qelNlNestDefinition> nlNests;
  std::map<qelString, qelBetaLikeParameter> cnlNests;
  std::map<qelString, qelCnlAlphaParameter> cnlAlphas;

  // Free parameters and value vectors.
  std::vector<qelBetaLikeParameter*> nonFixedParameters;
  qelVariables betaValues;
  qelReal muValue = 1.0;
  qelVariables modelParameterValues;
  qelVariables scaleValues;
  qelVariables attributeScales;
  qelVariables betaScales;
  /// Copy of the last estimation's results; null before any estimation.
  std::shared_ptr<qelEstimationResult> estimationResults;
  /// The correlation pairs of getCorrelationPairs, with what they were
  /// built from.
  struct CorrelationPairsCache {
    std::weak_ptr<const qelEstimationResult> record;
    const qelMyMatrix* varCovar = nullptr;
    /// The robust matrix that the pairs' robust statistics read, where
    /// the record made it available.
    const qelMyMatrix* robustVarCovar = nullptr;
    unsigned long generation = 0;
    std::shared_ptr<const qelCorrelationPairs> pairs;
  };
  CorrelationPairsCache correlationPairsCache;

  // Ratios, constraints, cross-nested alpha indices, network GEV.
  std::map<qelString, std::pair<qelString, qelString> > ratios;
  std::vector<std::pair<qelString, qelString> > constraintNests;
  /// The line of each entry of constraintNests (0: unknown).
  std::vector<unsigned long> constraintNestLines;
  std::vector<std::vector<unsigned long> > nonZeroAlphasPerAlt;
  std::vector<std::vector<unsigned long> > nonZeroAlphasPerNest;
  std::vector<unsigned long> cumulIndex;
  /// Kept iterators over the entries of nonZeroAlphasPerNest and
  /// nonZeroAlphasPerAlt, created on request; owned.
  std::vector<qelIterator<unsigned long>*> nonZeroAlphaAltIterators;
  std::vector<qelIterator<unsigned long>*> nonZeroAlphaNestIterators;
  std::map<qelString, qelBetaLikeParameter> networkGevNodes;
  std::map<qelString, qelNetworkGevLinkParameter> networkGevLinks;
  /// Built on the first request and kept; owned.
  std::shared_ptr<qelNetworkGevModel> networkGevModel;
  std::set<qelString> gnuplotWrittenNodes;
  std::list<qelLinearConstraint> linearConstraints;
  /// The line of each entry of linearConstraints, when the reader gave
  /// them (noteLinearConstraintLines).
  std::vector<unsigned long> linearConstraintLines;
  /// The reader's lists of nonlinear constraints, owned once handed over.
  std::shared_ptr<std::list<qelNonLinearConstraint> >
      nonLinearEqualityConstraints;
  std::shared_ptr<std::list<qelNonLinearConstraint> >
      nonLinearInequalityConstraints;

  // Random coefficients and draws (with the report lists in between).
  std::map<qelString, std::pair<qelRandomParameter, qelArithRandom*> >
      randomParameters;
  std::map<std::pair<qelString, qelString>, qelBetaLikeParameter*>
      covarianceParameters;
  std::map<qelString, std::pair<qelReal, qelReal> > randomVariances;
  std::map<qelString, qelBoolean> randomVarianceEstimated;
  std::map<std::pair<qelString, qelString>, std::pair<qelReal, qelReal> >
      randomCovariances;
  std::map<std::pair<qelString, qelString>, qelBoolean>
      randomCovarianceEstimated;
  /// What the reports print beside each estimated entry of
  /// randomVariances and randomCovariances (figureOfRandomVariance and
  /// figureOfRandomCovariance): its
  /// standard error and t-test, a standard error of 0 with the t-test
  /// left blank, or no standard error.
  std::map<qelString, qelEstimationResult::Figure> randomVarianceFigures;
  std::map<std::pair<qelString, qelString>, qelEstimationResult::Figure>
      randomCovarianceFigures;
  /// Why the last computation withheld entries whose parameters keep
  /// their figures (a delta-method variance that is none); empty
  /// otherwise. The stored results' words take it once.
  qelString randomFiguresWords;
  unsigned long nbrOfDraws = 150;
  unsigned long algoNbrOfDraws = 150;
  unsigned long nbrOfDrawAttributes = 0;
  std::vector<qelString> summaryParameters;
  std::vector<qelDistribType> drawDistributions;
  std::vector<qelBoolean> drawPanelFlags;
  std::vector<qelReal> drawMassesAtZero;
  std::vector<qelDiscreteParameter> discreteParameters;
  std::list<qelString> panelVariables;
  std::list<qelString> modelDescription;
  std::list<std::pair<qelString, qelReal> > massAtZeroEntries;

  // SNP terms, selection bias.
  qelString snpBaseParameter;
  std::list<std::pair<unsigned short, qelString> > snpTerms;
  std::vector<unsigned short> snpOrders;
  std::vector<qelBetaLikeParameter*> snpCoefficients;
  std::vector<unsigned long> snpCoefficientIds;
  /// Borrowed: the address of allBetaIterator once indexing has run.
  qelIterator<qelBetaLikeParameter>* sharedBetaIterator = NULL;
  std::map<unsigned long, qelString> selectionBiasParameters;

  // Selection-bias records, gnuplot, gradient work, LaTeX, ordinal logit,
  // Zheng-Fosgerau tests.
  std::vector<qelBetaLikeParameter*> selectionBiasBetas;
  qelBoolean gnuplotRequested = qelFALSE;
  qelString gnuplotAttribute;
  qelReal gnuplotLowerBound = 0.0;
  qelReal gnuplotUpperBound = 0.0;
  qelBoolean firstGradientCall = qelTRUE;
  qelBoolean groupScalesEstimated = qelFALSE;
  /// The number formats of the report writers.
  qelFormatRealNumbers numberFormat;
  /// 1 until estimateGroupScales has found no free group scale.
  qelBoolean firstGroupScalesCall = qelTRUE;
  std::map<qelString, qelString> latexNames;
  std::map<unsigned long, qelString> ordinalLogitThresholdNames;
  std::map<unsigned long, qelBetaLikeParameter*> ordinalLogitThresholds;
  unsigned long ordinalLogitLeftAlternative = qelBadId;
  /// The test definitions; held through a shared pointer until their
  /// record type exists in this library.
  std::shared_ptr<std::vector<qelOneZhengFosgerau> > zhengFosgerauTests;

  // Remaining members.
  unsigned short nbrProbaZhengFosgerau = 0;
  std::list<long> scaleGroups;
  /// Group to the line of its last [Scale] entry read from the file.
  std::map<long, unsigned long> scaleEntryLines;
  qelString regressionObservation;
  qelString startingTime;
  std::list<qelUtilTerm> acqRegressionModel;
  std::list<qelUtilTerm> valRegressionModel;
  qelString acqSigmaName;
  qelBetaLikeParameter* acqSigma = NULL;
  qelString valSigmaName;
  qelBetaLikeParameter* valSigma = NULL;
  qelString durationParameterName;
  qelBetaLikeParameter* durationParameter = NULL;
  unsigned long startingTimeId = qelBadId;
  unsigned long regressionObservationId = qelBadId;
  qelBoolean hasRegressionModel = qelFALSE;
  // The eight kept parameter iterators; owned, released at teardown.
  qelIterator<qelBetaLikeParameter>* betaIterator = NULL;
  qelIterator<qelBetaLikeParameter>* scaleIterator = NULL;
  qelIterator<qelBetaLikeParameter>* nlNestIterator = NULL;
  qelIterator<qelBetaLikeParameter>* cnlNestIterator = NULL;
  qelIterator<qelBetaLikeParameter>* cnlAlphaIterator = NULL;
  qelIterator<qelCnlAlphaParameter>* fullCnlAlphaIterator = NULL;
  qelIterator<qelBetaLikeParameter>* networkNestIterator = NULL;
  qelIterator<qelBetaLikeParameter>* networkAlphaIterator = NULL;
  qelSequenceIterator<qelBetaLikeParameter> allBetaIterator{NULL};
  qelSequenceIterator<qelBetaLikeParameter> allModelIterator{NULL};
  qelSequenceIterator<qelBetaLikeParameter> allParametersIterator{NULL};
  /// 1 once the three chains above hold their sub-iterators; whether the
  /// model type they were filled for (chainsModelType) was
  /// defined.
  qelBoolean parameterChainsBuilt = qelFALSE;
  qelBoolean chainsModelTypeDefined = qelFALSE;
  std::map<qelString, std::list<long> > iiaTests;
  qelBetaLikeParameter* mgevParameter = NULL;
  qelString mgevParameterName;
  /// 1 once assignNLNests has handed the nests over (once per store).
  mutable qelBoolean nlNestsAssigned = qelFALSE;

  // Estimation side: the scaling and the gradient gathering.
  /// 1 while the beta records hold scaled values (between
  /// scaleBetaParameters and unscaleBetaParameters).
  qelBoolean betaRecordsScaled = qelFALSE;
  /// (index, id) of each free beta and of each free model parameter, taken
  /// from the parameter records by the first gradient gathering, so that
  /// the gathering of an item copies no record.
  std::vector<std::pair<unsigned long, unsigned long> > freeBetaSlots;
  std::vector<std::pair<unsigned long, unsigned long> > freeModelSlots;
  /// Number of the current parameter values (getParameterGeneration).
  unsigned long parameterGeneration = 0;
};

#endif
