#ifndef qelModelSpec_h
#define qelModelSpec_h

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

#include "qelAbsTime.h"
#include "qelAlternative.h"
#include "qelBetaLikeParameter.h"
#include "qelCnlAlphaParameter.h"
#include "qelDiscreteParameter.h"
#include "qelDistribType.h"
#include "qelFormatRealNumbers.h"
#include "qelIterator.h"
#include "qelLinearConstraint.h"
#include "qelNetworkGevLinkParameter.h"
#include "qelNlNestDefinition.h"
#include "qelRandomParameter.h"
#include "qelRowConstantSubtrees.h"
#include "qelSequenceIterator.h"
#include "qelThreeStrings.h"
#include "qelTypes.h"
#include "qelUtilTerm.h"
#include "qelVariables.h"
#include "qelModelSpecTables.h"
#include "qelModelSpecTypes.h"

class qelArithNode;
class qelArithRandom;
class qelArithVariable;
class qelError;
class qelCorrelationPairs;
class qelEstimationResult;
class qelGEV;
class qelLoop;
class qelMyMatrix;
class qelNL;
class qelNetworkGevModel;
class qelNetworkGevNode;
class qelSecondDerivatives;
class qelNonLinearConstraint;
class qelOneZhengFosgerau;
class qelPythonResults;
class qelUtility;
class qelConstraintNestIterator;
class qelDiscreteParameterIterator;
class trHessian;

/**
 * The model specification: the one object of the process that holds what
 * the model file and the data-file headers declare, and everything derived
 * from them after reading (ids, estimation-vector indices, current values,
 * last results). Reached through qelModelSpec::the().
 *
 * Ownership: the store owns the seven row expressions, the named
 * expressions, the availability leaves, the generalized utilities and the
 * user derivatives, the random-coefficient nodes (shared by several trees,
 * marked so that no tree deletes them), the per-nest and per-alternative
 * alpha iterators, the eight kept parameter iterators, the network GEV
 * model and the two lists of nonlinear constraints. An expression replaced
 * by a later entry of the same name is kept (other trees may still be
 * linked to it) and released with the store. Callers borrow everything
 * the store hands out by pointer and never delete it. Its tables, and the
 * other names in use for their members, are in qelModelSpecTables; its
 * model types and constant-product entries in qelModelSpecTypes.
 */
class qelModelSpec : public qelModelSpecTypes, private qelModelSpecTables {
 public:
  /// The single specification, created at the first call. A non-zero
  /// `reset` destroys the existing one and creates a fresh, empty one.
  static qelModelSpec* the(qelBoolean reset = qelFALSE) {
    // The likelihood pass asks for it per observation: the common case
    // is a load and a test.
    return (!reset && singleInstance != NULL) ? singleInstance
                                              : create(reset);
  }

  /// Largest group number and alternative user id accepted: tables are
  /// sized by the largest one.
  static const unsigned long largestUserNumber = 1000000;

  /// Empties the store of the process: the(qelTRUE), for a run that must
  /// start as in a fresh process.
  static void resetProcessState();

  // ------------------------------------------------------------------
  // Virtual operations, in the order of the table of virtual operations.
  // ------------------------------------------------------------------

  virtual ~qelModelSpec();

  virtual void readFile(const qelString& fileName, qelError*& err);
  virtual void readDataHeader(qelError*& err);
  virtual void setDataHeader(std::vector<qelString>& headers);
  virtual qelBoolean isHeader(qelString name) const;
  virtual qelBoolean isBP() const;
  virtual qelBoolean isOL() const;
  virtual qelBoolean isMNL() const;
  virtual qelBoolean isNL() const;
  virtual qelBoolean isCNL() const;
  virtual qelBoolean isNetworkGEV() const;
  virtual qelBoolean isGEV() const;
  virtual qelBoolean isMixedLogit() const;
  virtual void assignNLNests(qelNL* nl, qelError*& err) const;
  virtual unsigned long getNbrAlternatives() const;
  virtual unsigned long getNbrNests() const;
  virtual unsigned long getNbrAttributes() const;
  virtual unsigned long getNbrUsedAttributes() const;
  /// Entries of an observation's attributes: the used attributes (ids 0
  /// to getNbrUsedAttributes() - 1), then the values that the rows keep
  /// for the parts of the generalized utilities that depend on the row
  /// only (getRowConstantSubtrees).
  virtual unsigned long getNbrAttributeSlots() const;
  /// The parts of the generalized utilities whose values the sample
  /// reader computes once per row, found when the index is computed.
  const qelRowConstantSubtrees& getRowConstantSubtrees() const;
  virtual unsigned long getNbrRandomParameters() const;
  virtual unsigned long getNbrDataPerRow(unsigned short k) const;
  virtual unsigned long getNbrHeaders(unsigned short k) const;
  virtual std::vector<qelString>* getHeaders(unsigned short k);
  virtual unsigned long getNbrOrigBeta() const;
  virtual unsigned long getNbrTotalBeta() const;
  virtual unsigned long getNbrNonFixedBetas() const;
  virtual unsigned long getNbrNonFixedParameters() const;
  virtual std::list<qelUtilTerm>* getUtil(unsigned long userId,
                                          qelError*& err);
  virtual std::list<qelUtilTerm>* getUtilFormula(unsigned long userId,
                                                 qelError*& err);
  virtual unsigned long getBetaIndex(const qelString& name,
                                     qelBoolean* found) const;
  virtual unsigned long getAltId(unsigned long internalId, qelError*& err);
  virtual qelString getAltName(unsigned long userId, qelError*& err);
  virtual unsigned long getAltInternalId(const qelString& name);
  /// Whether [Utilities] declares an alternative of that user id; asks
  /// nothing else and reports nothing.
  qelBoolean hasAlternative(unsigned long userId) const;
  /// Whether [Utilities] declares an alternative of that name.
  qelBoolean hasAlternativeNamed(const qelString& name) const;
  /// The alternatives of [Utilities] by increasing id, each name with its
  /// id: "Train (1), SM (2), Car (3)"; "none" when there are none.
  qelString describeAlternatives() const;
  virtual qelString getAvailName(unsigned long userId, qelError*& err);
  virtual unsigned long getAltInternalId(unsigned long userId,
                                         qelError*& err);
  virtual unsigned long getHeaderRank(unsigned short k, const qelString& name,
                                      qelError*& err);
  virtual qelString getHeaderName(unsigned short k, unsigned long rank,
                                  qelError*& err);
  virtual qelArithNode* getChoiceExpr(qelError*& err);
  virtual qelArithNode* getAggLastExpr(qelError*& err);
  virtual qelArithNode* getAggWeightExpr(qelError*& err);
  virtual qelArithNode* getWeightExpr(qelError*& err);
  virtual qelArithNode* getPanelExpr(qelError*& err);
  virtual qelArithNode* getGroupExpr(qelError*& err);
  virtual qelArithNode* getExcludeExpr(qelError*& err);
  virtual qelArithNode* getVariableExpr(const qelString& name,
                                        qelError*& err);
  virtual void printVarExpressions(std::ostream& out, qelError*& err);
  virtual qelArithNode* getAvailExpr(unsigned long userId, qelError*& err);
  virtual void printExpressions(qelError*& err);
  virtual qelBetaLikeParameter getParameter(const qelString& name,
                                            qelBoolean* found) const;
  virtual qelBetaLikeParameter getBeta(const qelString& name,
                                       qelBoolean* found) const;
  virtual qelBetaLikeParameter getScale(unsigned long groupId,
                                        qelError*& err) const;
  virtual qelBetaLikeParameter getScaleFromInternalId(unsigned long id,
                                                      qelError*& err) const;
  virtual qelBetaLikeParameter getMu(qelError*& err) const;
  virtual qelBetaLikeParameter getNlNest(const qelString& name,
                                         qelBoolean* found) const;
  virtual qelBetaLikeParameter getCnlNest(const qelString& name,
                                          qelBoolean* found) const;
  virtual qelBetaLikeParameter getCnlAlpha(const qelString& nestName,
                                           const qelString& altName,
                                           qelBoolean* found) const;
  virtual qelBetaLikeParameter getNetworkNode(const qelString& name,
                                              qelBoolean* found) const;
  virtual qelBetaLikeParameter getNetworkLink(const qelString& name,
                                              qelBoolean* found) const;
  /// (altName, nestName) of the alpha named `alphaName`.
  virtual std::pair<qelString, qelString> getCnlAlphaAltNest(
      const qelString& alphaName, qelBoolean* found) const;

  // Operations the model-file reader calls while it parses.
  virtual void setChoice(qelArithNode* expr);
  virtual void setAggregateLast(qelArithNode* expr);
  virtual void setAggregateWeight(qelArithNode* expr);
  virtual void setPanel(qelArithNode* expr);
  virtual void setPanelVariables(std::list<qelString>* names);
  virtual void setModelDescription(std::list<qelString>* lines);
  virtual void setWeight(qelArithNode* expr);
  virtual void addBeta(const qelString& name, qelReal defaultValue,
                       qelReal lowerBound, qelReal upperBound,
                       qelBoolean isFixed);
  virtual void addRatio(const qelString& numerator,
                        const qelString& denominator, const qelString& name);
  virtual void setMu(qelReal defaultValue, qelReal lowerBound,
                     qelReal upperBound, qelBoolean isFixed);
  virtual void setSampleEnumeration(long n);
  virtual void addUtil(unsigned long userId, const qelString& name,
                       const qelString& availName,
                       const std::list<qelUtilTerm>* terms);
  virtual void addNonLinearUtility(unsigned long userId, qelArithNode* expr);
  virtual void addDerivative(unsigned long userId, qelString paramName,
                             qelArithNode* expr);
  virtual void setGroup(qelArithNode* expr);
  virtual void setExclude(qelArithNode* expr);
  /// `line`: where the reader read the entry (0 when not read from a
  /// file, as for the default group's scale).
  virtual void addScale(long groupId, qelReal defaultValue,
                        qelReal lowerBound, qelReal upperBound,
                        qelBoolean isFixed, unsigned long line = 0);
  virtual void setModelType(qelModelSpec::qelModelType type);
  virtual void addNest(const qelString& name, qelReal defaultValue,
                       qelReal lowerBound, qelReal upperBound,
                       qelBoolean isFixed, const std::list<long>* listAltId);
  virtual void addCNLNest(const qelString& name, qelReal defaultValue,
                          qelReal lowerBound, qelReal upperBound,
                          qelBoolean isFixed);
  virtual void addCNLAlpha(const qelString& altName,
                           const qelString& nestName, qelReal defaultValue,
                           qelReal lowerBound, qelReal upperBound,
                           qelBoolean isFixed);
  virtual void addCovarParam(const qelString& first, const qelString& second,
                             qelReal defaultValue, qelReal lowerBound,
                             qelReal upperBound, qelBoolean isFixed);
  virtual void addAttribute(const qelString& name);
  virtual void addExpression(const qelString& name, qelArithNode* expr,
                             qelError*& err);
  virtual void addExpressionLoop(const qelString& name, qelArithNode* expr,
                                 qelLoop* loop, qelError*& err);
  /// `line`: where the [ConstraintNestCoef] entry stands, for the
  /// messages (0: unknown).
  virtual void addConstraintNest(const qelString& first,
                                 const qelString& second,
                                 unsigned long line = 0);
  virtual void addConstantProduct(const qelString& firstName,
                                  const qelString& secondName,
                                  qelReal constant);
  virtual void setColumns(unsigned long value);

  // ------------------------------------------------------------------
  // Non-virtual operations.
  // ------------------------------------------------------------------

  // Refusals of the add and set operations. Those operations have no error
  // argument; an entry they refuse (duplicate alternative id, negative
  // group number, lower bound above upper bound, ...) is recorded here so
  // that the reader reports it with its line and readFile fails.
  /// Records the text of a refused entry (the first one is kept); the
  /// caller reports it.
  void refuseEntry(const qelString& text);
  /// The text of the first refused entry, empty when none.
  qelString getRefusedEntry() const;
  /// Forgets the refused entry.
  void clearRefusedEntry();
  /// 1 once setModelType has been called.
  qelBoolean isModelTypeDefined() const;
  /// The reader found the random coefficient `text` in the named
  /// expression `name`, read on `line`; indexing refuses it if the
  /// expression is evaluated.
  void noteRandomCoefficientInExpression(const qelString& name,
                                         const qelString& text,
                                         unsigned long line);
  /// The reader read the named expression `name` on `line`.
  void noteExpressionLine(const qelString& name, unsigned long line);
  /// Refuses a leaf that a data row would look up in vain: in a named
  /// expression that the rows evaluate, a name that is no column of the
  /// data, no named expression and no parameter. The error names the
  /// expression, its line and the nearest column. Once the data headers
  /// are known and the file is read.
  void checkNamesOfEvaluatedExpressions(qelError*& err);
  /// The reader read the [Utilities] entry of alternative `userId` on
  /// `line`.
  void noteUtilityLine(unsigned long userId, unsigned long line);
  /// The reader read the name `name` in a [GeneralizedUtilities] entry on
  /// `line`; the first line of each name is kept.
  void noteGeneralizedUtilityName(const qelString& name, unsigned long line);
  /// The reader read the alternatives of the [NLNests] entry of `nest` on
  /// `lines`, one line per listed alternative.
  void noteNestAlternativeLines(const qelString& nest,
                                const std::vector<unsigned long>& lines);
  /// " in file [<model file>] at line <line>": the place of an entry that
  /// readFile read, appended to the errors found after the parse; empty
  /// when the line is unknown (0) or no file was read.
  qelString entryLocation(unsigned long line) const;
  /// " of file [<model file>] at line <line>": the same place, for a
  /// message that names the entry before it ("the generalized utility of
  /// alternative 2 of file [m.mod] at line 30"); empty likewise.
  qelString entryPlace(unsigned long line) const;
  /// The reader read the [GeneralizedUtilities] entry of alternative
  /// `userId` on `line`.
  void noteGeneralizedUtilityLine(unsigned long userId, unsigned long line);
  /// The reader read the [Derivatives] entry of alternative `userId` and
  /// the parameter `param` on `line`.
  void noteDerivativeLine(unsigned long userId, const qelString& param,
                          unsigned long line);
  // The lines of the entries that an evaluation can fail in, for the
  // messages of such a failure; 0 when unknown.
  /// The line of the named expression's entry in [Expressions].
  unsigned long getExpressionLine(const qelString& name) const;
  /// The line of the [Utilities] entry of alternative `userId`.
  unsigned long getUtilityLine(unsigned long userId) const;
  /// The line of the [GeneralizedUtilities] entry of alternative `userId`.
  unsigned long getGeneralizedUtilityLine(unsigned long userId) const;
  /// The name of the named expression whose tree is `expr`, empty when it
  /// is none. Looks through every named expression: for messages only.
  qelString nameOfExpression(const qelArithNode* expr) const;

  /// The walk of assignNLNests: hands every nested-logit nest (index in
  /// byte order of the names, name) to addNestName and every listed
  /// alternative (user id, nest name) to assignAltToNest, then checks that
  /// every alternative is in a nest. Once per store.
  void assignNLNestsWith(
      const std::function<void(unsigned long, const qelString&, qelError*&)>&
          addNestName,
      const std::function<void(unsigned long, const qelString&, qelError*&)>&
          assignAltToNest,
      qelError*& err) const;

  // Completion after reading.
  void createExpressionForOne();
  void setDefaultGroup();
  void compute_altIdToInternalId();
  void computeIndex(qelError*& err);
  void buildCovariance(qelError*& err);
  void buildLinearRandomUtilities(qelError*& err);
  /// Empties and refills the three chained parameter iterators for the
  /// current model type; run after the specification changes.
  void rebuildParameterChains();

  // Row expressions and attributes.
  void resetHeadersValues();
  std::vector<qelString> getHeaders() const;
  unsigned long getAttributeId(const qelString& name) const;
  qelString getAttributeName(unsigned long k) const;
  unsigned long getUsedAttributeId(const qelString& name,
                                   qelBoolean* found) const;
  qelIterator<qelString>* createAttributeNamesIterator();
  qelIterator<std::pair<qelString, unsigned long> >*
  createUsedAttributeNamesIterator();
  /// True when every name the expression uses is a column of data file k
  /// or a named expression.
  qelBoolean checkExpressionInFile(qelArithNode* expr, unsigned short k,
                                   qelError*& err);
  qelBoolean isPanelData() const;
  qelBoolean isSampleWeighted() const;
  qelBoolean isAggregateObserved() const;
  long nbrSimulatedChoiceInSampleEnumeration() const;
  qelBoolean doesAltExists(unsigned long userId) const;
  unsigned long getLargestAlternativeUserId() const;
  unsigned long getLargestGroupUserId() const;
  /// The groups of the [Scale] entries read from the model file, with the
  /// line of the last entry of each.
  const std::map<long, unsigned long>& getScaleEntryLines() const;
  /// Fixes the scales of these groups at their starting values and numbers
  /// the estimated parameters again.
  void fixScales(const std::vector<long>& groups, qelError*& err);
  void generateCppCodeForAltId(std::ostream& out, qelError*& err);
  void generateCppCodeForGroupId(std::ostream& out, qelError*& err);
  qelString modelTypeName() const;

  // Composite names.
  qelString buildAlphaName(const qelString& altName,
                           const qelString& nestName) const;
  qelString buildCovarName(const qelString& first,
                           const qelString& second) const;
  qelString buildLinkName(const qelString& aNode,
                          const qelString& bNode) const;
  qelString buildRandomName(const qelString& mean,
                            const qelString& spread) const;
  qelString getScaleNameFromId(unsigned long groupId) const;
  unsigned long getIdFromScaleName(const qelString& name) const;

  // Parameters.
  unsigned long getBetaId(const qelString& name, qelError*& err) const;
  qelBetaLikeParameter getParameterFromId(unsigned long id,
                                          qelBoolean* found);
  qelBetaLikeParameter getParameterFromIndex(unsigned long index,
                                             qelBoolean* found);
  unsigned long getIndexFromName(const qelString& name, qelBoolean* found);
  qelBoolean isMuFixed() const;
  unsigned long getNbrScaleParameters() const;
  unsigned long getNbrModelParameters() const;
  qelBoolean estimateGroupScales();
  /// True when every group scale is fixed at exactly 1 (or there is none);
  /// otherwise the number of the first group found whose scale is not goes
  /// to `firstOther` when given.
  qelBoolean groupScalesAreAllOne(unsigned long* firstOther = NULL) const;
  qelString getEstimatedParameterName(unsigned long k) const;
  /// Name of the beta of id `id` (its place in the beta value vector);
  /// empty when none. A walk of the betas, for messages.
  qelString getBetaName(unsigned long id) const;
  void setVariablesBetaWithinExpression(qelArithNode* expr);

  // Utilities.
  qelArithNode* getNonLinearUtilExpr(unsigned long userId, qelError*& err);
  qelArithNode* getDerivative(unsigned long userId,
                              const qelString& paramName, qelError*& err);
  qelArithNode* getDerivative(unsigned long userId, unsigned long paramId,
                              qelError*& err);
  qelBoolean utilDerivativesAvailableFromUser() const;
  /// Whether an evaluation reads the [Derivatives] entry of the utility of
  /// alternative `userId` with respect to `paramName`: the alternative has
  /// a generalized utility, and the parameter is a [Beta] coefficient, by
  /// which alone the utilities are differentiated. Any other entry is
  /// stored and never evaluated.
  bool isDerivativeRead(unsigned long userId,
                        const qelString& paramName) const;
  qelUtility* getFullUtilityFunction(qelError*& err);
  /// A logit of one draw whose utility is linear (written in [Utilities]
  /// only), without SNP terms, aggregates, estimated mu or scales, or
  /// discrete parameters: the model whose analytic Hessian the likelihood
  /// computes. A [GeneralizedUtilities] entry makes the utility not linear,
  /// whatever its terms ("Utility is not linear").
  qelBoolean isSimpleMnlModel();
  void addIIATest(qelString name, const std::list<long>* ids);
  /// The IIA tests by name: each a list of alternative user ids.
  const std::map<qelString, std::list<long> >& getIIATests() const;

  // Nests and alphas.
  unsigned long getIdCnlNestCoef(unsigned long nest) const;
  unsigned long getIdCnlAlpha(unsigned long nest, unsigned long alt) const;
  std::pair<unsigned long, unsigned long> getNestAltFromParamIndex(
      unsigned long id);
  qelBoolean isCnlParamNestCoef(unsigned long k) const;
  qelBoolean isCnlParamAlpha(unsigned long k) const;
  qelIterator<unsigned long>* getAltIteratorForNonZeroAlphas(
      unsigned long nest);
  qelIterator<unsigned long>* getNestIteratorForNonZeroAlphas(
      unsigned long alt);

  // Network GEV.
  void addNetworkGevNode(const qelString& name, qelReal defaultValue,
                         qelReal lowerBound, qelReal upperBound,
                         qelBoolean isFixed);
  /// `line`: where the reader read the link (0 when not read from a file).
  void addNetworkGevLink(const qelString& aNode, const qelString& bNode,
                         qelReal defaultValue, qelReal lowerBound,
                         qelReal upperBound, qelBoolean isFixed,
                         unsigned long line = 0);
  unsigned long getNetworkGevNodeId(const qelString& name) const;
  qelGEV* getNetworkGevModel();

  // Constraints and ratios.
  qelConstraintNestIterator* createConstraintNestIterator(qelError*& err);
  qelIterator<qelConstantProductIndex>* createConstantProductIterator(
      qelError*& err);
  void setListLinearConstraints(std::list<qelLinearConstraint>* l);
  /// The lines of the [LinearConstraints] entries that the last
  /// setListLinearConstraints kept, in their order, for the messages; a
  /// list set later without lines has none (0).
  void noteLinearConstraintLines(const std::vector<unsigned long>& lines);
  void setListNonLinearEqualityConstraints(
      std::list<qelNonLinearConstraint>* l);
  void setListNonLinearInequalityConstraints(
      std::list<qelNonLinearConstraint>* l);
  /// One (coefficient vector over the estimation vector, right-hand side)
  /// pair per linear equality constraint.
  std::list<std::pair<qelVariables, qelReal> > getLinearEqualityConstraints(
      qelError*& err);
  /// The same for the inequalities, in "<=" form.
  std::list<std::pair<qelVariables, qelReal> > getLinearInequalityConstraints(
      qelError*& err);
  qelString printEqConstraint(const std::pair<qelVariables, qelReal>& c);
  qelString printIneqConstraint(const std::pair<qelVariables, qelReal>& c);
  std::list<qelNonLinearConstraint>* getNonLinearEqualityConstraints(
      qelError*& err);
  std::list<qelNonLinearConstraint>* getNonLinearInequalityConstraints(
      qelError*& err);

  // Value vectors, estimation vector, scaling.
  /// The writable value vectors. Handing one out raises the parameter
  /// generation (the caller may write through it): fetch it once per pass,
  /// before the evaluations that read it.
  qelVariables* getPtrBetaParameters();
  /// The current value of the coefficient of id `id` in the beta value
  /// vector, as the last evaluation read it (a discrete parameter holds
  /// its last mass point there); NaN for an id beyond it. Reads only.
  qelReal getBetaValue(unsigned long id) const;
  qelReal* getPtrMu();
  qelVariables* getPtrModelParameters();
  qelVariables* getPtrScaleParameters();
  void copyParametersValue(qelError*& err);
  void setEstimatedCoefficients(const qelVariables* x, qelError*& err);
  qelVariables getEstimatedCoefficients(qelError*& err);
  qelVariables getLowerBounds(qelError*& err) const;
  qelVariables getUpperBounds(qelError*& err) const;
  qelVariables* getAttributesScale();
  void identifyScales(qelVariables* levels, qelError*& err);
  void scaleBetaParameters();
  void unscaleBetaParameters();
  /// Number of the current parameter values, raised by every operation
  /// that writes them (the estimation vector, a discrete mass point, the
  /// scaling, the handing out of a writable value vector). A value kept
  /// under one generation is never served under another.
  unsigned long getParameterGeneration() const;
  void bumpParameterGeneration();
  void unscaleMatrix(qelMyMatrix* m, qelError*& err);
  /// The factor by which the reports divide each value of the estimation
  /// vector (by index): the scale of a free beta where the linear utility
  /// is scaled automatically, 1 for every other parameter and elsewhere.
  std::vector<qelReal> getReportedDivisors();
  void setEstimationResults(const qelEstimationResult& r);
  /// The same, the store's copy sharing the matrices of r instead of
  /// copying them.
  void shareEstimationResults(const qelEstimationResult& r);
  /// The pairs of the correlation tables of the stored results, built on
  /// the first call and kept while the record, its matrices and the
  /// parameter values stay the same. Requires stored results.
  const qelCorrelationPairs& getCorrelationPairs();
  /// Whether the reports withhold the figures of an estimated parameter,
  /// and with them every figure derived from it (a variance or covariance
  /// of random coefficients, a ratio): the stored results give it no
  /// standard error (not identified, or not a maximum along it). A fixed
  /// parameter, or no stored results, withholds nothing.
  qelBoolean isFigureWithheld(const qelBetaLikeParameter& p) const;
  /// What the reports print beside the variance of the random
  /// coefficient `name`, or the covariance of a pair, that the last
  /// computeVarCovarOfRandomParameters derived: Withheld where one of the
  /// parameters it is derived from has no figure, or its delta-method
  /// variance is none (negative beyond its rounding, or not a number);
  /// Zero where its standard error is 0 or within the rounding of the
  /// entry (nothing free moves it); Tested otherwise. Tested for an entry
  /// it did not derive.
  qelEstimationResult::Figure figureOfRandomVariance(
      const qelString& name) const;
  qelEstimationResult::Figure figureOfRandomCovariance(
      const std::pair<qelString, qelString>& pair) const;

  // Random coefficients and draws.
  qelArithRandom* addRandomExpression(qelArithRandom* node);
  qelBetaLikeParameter* getCovarianceParameter(const qelString& a,
                                               const qelString& b);
  void computeVarCovarOfRandomParameters(qelError*& err);
  /// `written`, when given, is the probability as the model file writes
  /// it, which a refusal shows.
  void addMassAtZero(qelString name, qelReal probability,
                     const qelString& written = qelString());
  void setNumberOfDraws(unsigned long n);
  void setAlgoNumberOfDraws(unsigned long n);
  unsigned long getNumberOfDraws() const;
  unsigned long getAlgoNumberOfDraws() const;
  unsigned long getNbrDrawAttributesPerObservation() const;
  qelDistribType getDistributionOfDraw(unsigned long k, qelError*& err);
  qelBoolean isDrawPanel(unsigned long k, qelError*& err);
  qelReal getMassAtZero(unsigned long k, qelError*& err);
  unsigned long getRandomAttributeId(const qelString& name,
                                     qelBoolean* found) const;
  /// The names of the random coefficients ("B_TIME_B_TIME_S" for
  /// B_TIME [ B_TIME_S ]), by which [MassAtZero], [SNP] and [PanelData]
  /// name them, in byte order.
  std::vector<qelString> getRandomCoefficientNames() const;
  qelBoolean isIndividualSpecific(const qelString& name) const;

  // Discrete distributions, SNP, selection bias.
  void addDiscreteParameter(const qelString& name,
                            const std::vector<qelThreeStrings>& terms,
                            qelError*& err);
  qelBoolean containsDiscreteParameters() const;
  qelDiscreteParameterIterator* getDiscreteParametersIterator();
  /// The discrete parameters in the order of [DiscreteDistributions].
  const std::vector<qelDiscreteParameter>& getDiscreteParameters() const;
  qelString getDiscreteParamName(unsigned long i, qelError*& err);
  void setDiscreteParameterValue(const qelString& name,
                                 qelBetaLikeParameter* p, qelError*& err);
  std::list<qelString> getMultiLineModelDescription() const;
  void setSnpBaseParameter(const qelString& name);
  void addSnpTerm(unsigned short order, const qelString& name);
  qelBoolean applySnpTransform() const;
  unsigned short numberOfSnpTerms() const;
  /// The random coefficient of [SNP] (empty without one) and its terms,
  /// order and coefficient, in the order of the file.
  const qelString& getSnpBaseParameter() const;
  const std::list<std::pair<unsigned short, qelString> >& getSnpTerms() const;
  unsigned short orderOfSnpTerm(unsigned short k, qelError*& err);
  std::vector<unsigned long> getIdOfSnpBetaParameters() const;
  unsigned long getIdSnpAttribute(qelBoolean* found) const;
  void addSelectionBiasParameter(unsigned long altId, const qelString& name);
  qelBoolean correctForSelectionBias() const;
  unsigned long getIdOfSelectionBiasParameter(unsigned long i,
                                              qelError*& err);
  qelBoolean includeUtilitiesInSimulation() const;
  void readSummaryParameters(qelError*& err);
  qelBoolean checkAllBetaUsed(qelError*& err);

  // Gnuplot, LaTeX, ordinal logit, Zheng-Fosgerau tests.
  void setGnuplot(const qelString& attribute, qelReal lower, qelReal upper);
  void addLatexName(const qelString& name, const qelString& text);
  /// Whether some parameter of the model (coefficient, scale, mu or model
  /// parameter) has that name.
  qelBoolean isParameterName(const qelString& name) const;
  /// The names of the parameters that getParameter finds: the betas, then
  /// the model parameters of the model type.
  std::vector<qelString> getParameterNames() const;
  /// What follows "Unknown parameter: <name>" and its place: ": did you
  /// mean X?" with X the candidate nearest to the name (edit distance),
  /// empty when none is near. A cross-nested alpha written the wrong way
  /// round (alternative, "_", nest) is nearest to the alpha it reverses.
  qelString unknownParameterHint(const qelString& name,
                                 const std::vector<qelString>& candidates) const;
  qelString getLatexName(const qelBetaLikeParameter* p) const;
  void setOrdinalLogitLeftAlternative(unsigned long value);
  void addOrdinalLogitThreshold(unsigned long interval,
                                const qelString& name);
  unsigned long getOrdinalLogitLeftAlternative() const;
  std::map<unsigned long, qelBetaLikeParameter*>* getOrdinalLogitThresholds();
  unsigned long getOrdinalLogitNumberOfIntervals() const;
  void addZhengFosgerau(const qelOneZhengFosgerau& test, qelError*& err);
  /// Takes over a tree that a record of the store only borrows (the
  /// expression of a Zheng-Fosgerau test); released at teardown.
  void adoptExpression(qelArithNode* expr);
  unsigned short numberOfZhengFosgerau(unsigned short* nbrProba);
  std::vector<qelOneZhengFosgerau>* getZhengFosgerauVariables();
  /// The [ZhengFosgerau] section of the rewritten specification, in the
  /// syntax of the model file: its comment lines, then "$NONE" or one
  /// line per test. The section is the last of the file.
  void writeZhengFosgerauSection(std::ostream& out);

  // Regression sub-model and generalized extreme value parameter.
  void setRegressionObservation(const qelString& name);
  void setStartingTime(const qelString& name);
  void addAcqRegressionModel(const std::list<qelUtilTerm>* terms);
  void addValRegressionModel(const std::list<qelUtilTerm>* terms);
  void setAcqSigma(const qelString& name);
  void setValSigma(const qelString& name);
  void setDurationParameter(const qelString& name);
  qelBoolean isPelmor() const;
  void setGeneralizedExtremeValueParameter(qelString name);
  qelBetaLikeParameter* getMGEVParameter();

  // Kept parameter iterators (owned by the store; callers start every
  // walk with first() and never delete them).
  qelIterator<qelBetaLikeParameter>* createBetaIterator();
  qelIterator<qelBetaLikeParameter>* createScaleIterator();
  qelIterator<qelBetaLikeParameter>* createNlNestIterator();
  qelIterator<qelBetaLikeParameter>* createCnlNestIterator();
  qelIterator<qelBetaLikeParameter>* createCnlAlphaIterator();
  qelIterator<qelCnlAlphaParameter>* createFullCnlAlphaIterator();
  qelIterator<qelBetaLikeParameter>* createNetworkNestIterator();
  qelIterator<qelBetaLikeParameter>* createNetworkAlphaIterator();
  qelIterator<qelBetaLikeParameter>* createAllBetaIterator();
  qelIterator<qelBetaLikeParameter>* createAllModelIterator();
  qelIterator<qelBetaLikeParameter>* createAllParametersIterator();

  // Later subsystems: writers and the gradient gathering.
  /// Writes the plain-text report to fileName, appends the run's row to the
  /// run-summary file and writes the ".F12" results file, from the stored
  /// estimation results. A report or results file that cannot be written is
  /// an error naming it, returned after the other files were written; the
  /// run-summary file is only warned about.
  void writeReport(const qelString& fileName, qelError*& err);
  void writeHtml(const qelString& fileName, qelError*& err);
  void writeLatex(const qelString& fileName, qelError*& err);
  /// Writes the specification in the model-file syntax with the current
  /// values. An entry whose text cannot be had reads "??????????" (with a
  /// warning) and the writing goes on; `err` receives only a file that
  /// cannot be opened or written.
  void writeSpecFile(const qelString& fileName, qelError*& err);
  void writePythonResults(qelPythonResults* r, qelError*& err);
  void writeGnuplotFile(const qelString& fileName, qelError*& err);
  /// The gnuplot functions of a network GEV node and of every node below
  /// it not yet written; each node is written once per script.
  std::ostream& gnuplotNetworkGevNode(qelNetworkGevNode* node,
                                      std::ostream& out, qelError*& err);
  void generateFileForVarek(const qelString& fileName, qelError*& err);
  qelString generateLatexRow(const qelBetaLikeParameter& parameter,
                             qelReal stdErr, qelReal robustStdErr,
                             qelReal reference);
  /// Adds one item's derivatives into the gradient over the estimation
  /// vector, with its BHHH terms and second derivatives when asked.
  void gatherGradient(qelVariables* grad, qelBoolean computeBHHH,
                      std::vector<qelVariables>* bhhh, trHessian* trueHessian,
                      qelVariables* betaDerivatives, qelReal* scaleDerivative,
                      unsigned long scaleIndex, qelVariables* paramDerivatives,
                      qelReal* muDerivative,
                      qelSecondDerivatives* secondDerivatives, qelError*& err);
  /// The (estimation index, id) pairs of the free betas and of the free
  /// model parameters, taken from the records at the first call.
  void getGradientSlots(
      const std::vector<std::pair<unsigned long, unsigned long> >*& betas,
      const std::vector<std::pair<unsigned long, unsigned long> >*& models,
      qelError*& err);
  /// Sets the Hessian of minus the log-likelihood (estimation indices)
  /// from the table of the log-likelihood's second derivatives (beta ids);
  /// the likelihood calls it once after a pass.
  void copySecondDerivatives(const qelSecondDerivatives* table,
                             trHessian* trueHessian, qelError*& err);

  friend std::ostream& operator<<(std::ostream& str, const qelModelSpec& m);

  // ------------------------------------------------------------------
  // Members written directly by other subsystems.
  // ------------------------------------------------------------------

  /// Name of the root node of the network GEV graph.
  const qelString rootNodeName;
  /// Set by the run driver when the linear utility is scaled automatically.
  qelBoolean automaticScaling;
  /// Cleared by the sample reader when some alternative is unavailable.
  qelBoolean allAlternativesAlwaysAvailable;
  /// Error stored by the model-file reader; handed to readFile's caller,
  /// never released by the store.
  qelError* syntaxError;

 private:
  // The gnuplot script's pieces (qelModelSpecGnuplot.cpp).
  bool checkGnuplotNames(std::set<qelString>* leftOutColumns,
                         qelError*& err);
  bool writeGnuplotModel(std::ostream& out, qelError*& err);
  /// True when the script writes each probability as the mixture over the
  /// combinations of the discrete parameters' mass points: a model with
  /// discrete parameters whose type has probability formulas.
  bool gnuplotMixesCombinations() const;
  /// Every combination of mass points, one mass point per discrete
  /// parameter in their order, in the order in which the likelihood walks
  /// them (the last parameter moving fastest); none without discrete
  /// parameters.
  std::vector<std::vector<const qelDiscreteTerm*> > gnuplotCombinations()
      const;
  /// The model's formulas once per combination, under the names of the
  /// combination, then the mixture P<id>; false with `err` set when a
  /// formula fails or a mass point is not linked.
  bool writeGnuplotMixture(std::ostream& out, qelError*& err);
  /// The suffix of the functions of combination `c` (from 0): "_c1" for
  /// the first.
  static qelString gnuplotCombinationSuffix(unsigned long c);
  /// The comment line that stands for a discrete parameter in the list of
  /// coefficients: its mass points and their probabilities.
  qelString gnuplotDiscreteComment(const qelString& name) const;
  /// The warning for a [Gnuplot] attribute that the script cannot vary:
  /// one that is not a data column (an [Expressions] name or an unknown
  /// name). `leftOutColumns` are the columns the script does not write.
  void warnGnuplotAttribute(const std::set<qelString>& leftOutColumns) const;
  bool writeGnuplotCnl(std::ostream& out, unsigned long J, qelError*& err);
  bool writeGnuplotNetwork(std::ostream& out, unsigned long J,
                           qelError*& err);
  qelModelSpec();
  qelModelSpec(const qelModelSpec&) = delete;
  qelModelSpec& operator=(const qelModelSpec&) = delete;

  /// Releases what the store owns through pointers (destructor body).
  void releaseOwnedObjects();
  /// Keeps an expression that a later entry replaced, for release at
  /// teardown.
  void retireExpression(qelArithNode* expr);
  /// Fills the chains when they are empty or were filled for another
  /// model type.
  void ensureParameterChains();

  // The rule shared by every parameter declaration.
  /// Brings a default value into its bounds, with one warning per
  /// correction; `what` is the name shown in the warnings.
  static qelReal defaultValueInBounds(const qelString& what, qelReal value,
                                      qelReal lowerBound, qelReal upperBound);
  /// A record as every declaration builds it: the corrected default as
  /// default and current value, bounds and status as given, no id or index.
  static qelBetaLikeParameter makeRecord(const qelString& name, qelReal value,
                                         qelReal lowerBound,
                                         qelReal upperBound,
                                         qelBoolean isFixed);
  /// Refuses (refuseEntry) bounds in the wrong order, naming the parameter.
  void refuseInvertedBounds(const qelString& name, qelReal lowerBound,
                            qelReal upperBound);

  static qelModelSpec* singleInstance;
  /// Creates the single specification, destroying the existing one first
  /// when `reset` is set.
  static qelModelSpec* create(qelBoolean reset);

  // ---- indexing: steps of the index computation pass ----
 private:
  // computeIndex runs these in this order; a step that fails reports the
  // error at warning level and returns with `err` set.
  /// Forgets what an earlier pass derived (ids, indices, free list, tables).
  void clearIndexing();
  void linkNamedExpressions(qelError*& err);
  void collectLiterals(std::vector<qelString>* literals, qelError*& err);
  void assignUsedAttributeIds(const std::vector<qelString>& literals);
  /// Gives the leaves called `name` of a generalized utility or a
  /// derivative the used attribute `attrId`
  /// (qelArithNode::setAttributeOfTree): a tree that is that one leaf is
  /// replaced in `tree`, and the store keeps the old one until it is
  /// released.
  void bindAttributeInTree(qelArithNode*& tree, const qelString& name,
                           unsigned long attrId);
  /// Whether a name of a derivative is a parameter, which the evaluation
  /// reads from the parameters (mu as "MU"); any other name is read from
  /// the row.
  bool isDerivativeParameterName(const qelString& name) const;
  /// Points every discrete parameter's record at its own beta record.
  void linkDiscreteParameters(qelError*& err);
  /// Betas, group scales, mu, nested-logit nests; `nextIndex` runs on.
  void assignParameterIds(unsigned long& nextIndex);
  void assignCnlIds(unsigned long& nextIndex, qelError*& err);
  void assignNetworkGevIds(unsigned long& nextIndex);
  /// Refuses a network GEV node named like the root, links that form a
  /// cycle (which the graph's recursion would follow without end) and
  /// links that name an undeclared node.
  void checkNetworkGevGraph(qelError*& err);
  void sizeValueVectors();
  void bindRandomParameters(qelError*& err);
  // The steps of buildCovariance, in its order; each false with err set
  // on a refusal. The holder of each covariance linked to the other
  // coefficient; one draw per coefficient and the base terms of its
  // linear expression; the covariance terms on the holders; the
  // attribute and coefficient ids bound in the generalized utilities,
  // the user derivatives and the row expressions.
  bool linkCorrelations(qelError*& err);
  bool assignDraws(qelError*& err);
  bool addCovarianceTerms(qelError*& err);
  void bindGeneralizedUtilities();
  /// Once the generalized utilities' parameters and attributes are bound
  /// for good (the end of buildCovariance): their row-constant parts
  /// (getRowConstantSubtrees).
  void analyseRowConstantSubtrees();
  void bindUtilityTerms(qelError*& err);
  void expandExpressions(qelError*& err);
  /// Calls visit(name, tree) once for each named expression that the data
  /// rows evaluate (a used attribute, an availability, or one that the
  /// tree of another uses), until visit answers false.
  void visitEvaluatedExpressions(
      const std::function<bool(const qelString&, const qelArithNode*)>& visit)
      const;
  /// Why a data row cannot read the leaf `leaf` of the named expression
  /// `name` (no column, no expression, no parameter, or an estimated
  /// coefficient), with the expression's line; empty when it can.
  qelString unreadableLeafText(const qelString& leaf,
                               const qelString& name) const;
  /// Whether a data row can read that leaf of a named expression.
  bool isReadableLeaf(const qelString& leaf) const;
  /// Refuses an availability that is no column and no named expression.
  void checkAvailabilityNames(qelError*& err) const;
  /// Refuses a name of a generalized utility that is no parameter, no
  /// column of the data and no named expression, at the first line where
  /// such a name is written, with the nearest name that is one of them.
  void checkGeneralizedUtilityNames(qelError*& err) const;
  /// Refuses a name of a [Derivatives] entry that an evaluation reads
  /// (isDerivativeRead) and cannot compute: no parameter, no column of the
  /// data and no named expression, with the entry's line and the nearest
  /// such name. An entry that no evaluation reads is left as it is.
  void checkDerivativeNames(qelError*& err) const;
  /// Refuses a [Derivatives] entry that an evaluation reads for a
  /// coefficient that its generalized utility does not contain (whose
  /// derivative there is 0, qelLinearTerms::movingIds), unless the entry
  /// is 0, at the entry's line.
  void checkDerivativesOfAbsentCoefficients(qelError*& err) const;
  /// Refuses an alternative of a [NLNests] entry that [Utilities] does not
  /// declare, with its nest and the line where it is written.
  void checkNestAlternatives(qelError*& err) const;
  /// The error text of such an availability: its alternative's line and
  /// what an availability may be.
  qelString undefinedAvailabilityText(unsigned long userId,
                                      const qelString& availName) const;
  /// Warns of the named expressions outside `evaluated` that name
  /// something no row can read.
  void warnUnreadableUnusedExpressions(
      const std::set<qelString>& evaluated) const;
  /// Warns of the availabilities that read a column that one of several
  /// data files lacks (the alternative is then unavailable in all its
  /// rows).
  void warnAvailabilitiesMissingFromDataFiles() const;
  /// Refuses a random coefficient in a named expression that a data row
  /// evaluates (a used attribute, or an expression one of them names).
  void refuseRandomCoefficientsInExpressions(qelError*& err);
  void bindSelectionBias(qelError*& err);
  void bindSnpAndOrdinalLogit(qelError*& err);
  void bindRegressionAndGevParameter(qelError*& err);
  // ---- end indexing ----

  // ---- estside: estimation side (constraints, network GEV, scaling) ----
 public:
  /// Ends the process, after a fatal message naming the node, when a
  /// network GEV link leads to or from a node that is not declared (the
  /// root name is the only a-node that needs no declaration).
  void checkNetworkGevLinks() const;

 private:
  /// The (coefficient vector, right-hand side) pairs of the linear
  /// constraints of one relation family: equalities, or inequalities in
  /// "<=" form.
  std::list<std::pair<qelVariables, qelReal> > convertLinearConstraints(
      qelBoolean equalities, qelError*& err);
  /// The factor by which the coefficient of `p` in a linear constraint is
  /// divided while the beta records are in scaled units (1 otherwise).
  qelReal constraintScaleOf(const qelBetaLikeParameter& p) const;
  /// The scale of each free beta by index (1 for the other parameters),
  /// by which unscaleMatrix divides.
  std::vector<qelReal> scalesOfIndices();
  /// Fills the gradient slots (qelModelSpecTables) from the parameter
  /// records.
  void prepareGradientSlots(qelError*& err);
  // ---- end estside ----

  // ---- text report: the stages of writeReport (src/reports/) ----
 private:
  // The parts of the summary (operator<<) after its files and row
  // expressions, in its order: the headers, expressions, coefficients,
  // attributes, alternatives' ids, scales and mu; the utilities,
  // availabilities and nested-logit nests; the cross-nested logit's
  // tables; the free parameters, the alphas' index, the network GEV and
  // the random coefficients.
  void writeSummaryTables(std::ostream& str) const;
  void writeSummaryUtilities(std::ostream& str) const;
  void writeSummaryCnl(std::ostream& str) const;
  void writeSummaryParameters(std::ostream& str) const;
  unsigned long reportNameWidth();
  void writeReportHeader(std::ostream& rep, const qelAbsTime& stamp);
  void writeReportStatistics(std::ostream& rep, qelError*& err);
  void writeReportParameterTables(std::ostream& rep,
                                  const std::vector<qelReal>& stdErr,
                                  const std::vector<qelReal>& robustStdErr,
                                  qelError*& err);
  void writeReportRandomAndUtilities(std::ostream& rep, unsigned long width,
                                     qelError*& err);
  // Its parts: the ratios of parameters; the variances and covariances
  // of the random coefficients, where the results have a matrix; the
  // utility functions as declared; the seminonparametric terms. False
  // where an error (warned of) ends the section.
  void writeReportRatios(std::ostream& rep, unsigned long width);
  bool writeReportRandomCovariances(std::ostream& rep, unsigned long width,
                                    qelError*& err);
  bool writeReportUtilities(std::ostream& rep, qelError*& err);
  void writeReportSnp(std::ostream& rep);
  void writeReportCorrelations(std::ostream& rep, qelError*& err);
  void writeReportConstraintsAndSingular(std::ostream& rep, qelError*& err);
  /// Appends the run's row to the run-summary file; failures to write it
  /// are warnings.
  void appendRunSummaryRow(qelAbsTime& stamp,
                           const std::vector<qelReal>& stdErr,
                           qelError*& err);
  /// Writes the ".F12" results file.
  void writeALogitResults(qelAbsTime& stamp,
                          const std::vector<qelReal>& stdErr,
                          const std::vector<qelReal>& robustStdErr,
                          qelError*& err);
  // ---- end text report ----

  // ---- reports: specification file writer ----
 private:
  // The sections of writeSpecFile in their order: [Choice] to
  // [SampleEnum]; [Utilities] to [AggregateWeight]; [SelectionBias] to
  // [Scale]; [NLNests] to [DiscreteDistributions]; the linear and
  // nonlinear constraints; the network GEV nodes and links; then
  // writeZhengFosgerauSection.
  void writeSpecFileFirstSections(std::ostream& out);
  void writeSpecFileUtilitySections(std::ostream& out);
  void writeSpecFileModelSections(std::ostream& out);
  void writeSpecFileNestSections(std::ostream& out);
  void writeSpecFileConstraintSections(std::ostream& out);
  void writeSpecFileNetworkSections(std::ostream& out);
  // ---- end reports ----

  // ---- randaux: random coefficients and auxiliary parts ----
 public:
  /// Computes the variances and covariances of the random coefficients
  /// implied by the current estimates, with their delta-method standard
  /// errors, from the variance-covariance matrix of the estimates (square,
  /// over the estimation vector). Never fails.
  void computeVarCovarOfRandomParameters(const qelMyMatrix& varCovar,
                                         qelError*& err);
  /// What the last computation stored: by coefficient name (variance,
  /// standard error) and whether the variance is estimated; by covariance
  /// pair (covariance, standard error) and whether it is estimated.
  const std::map<qelString, std::pair<qelReal, qelReal> >&
  getVarianceOfRandomParameters() const;
  const std::map<qelString, qelBoolean>& getIsVarianceEstimated() const;
  const std::map<std::pair<qelString, qelString>, std::pair<qelReal, qelReal> >&
  getCovarianceOfRandomParameters() const;
  const std::map<std::pair<qelString, qelString>, qelBoolean>&
  getIsCovarianceEstimated() const;
  /// The run-summary parameter names read by readSummaryParameters.
  const std::vector<qelString>& getSummaryParameters() const;

  /// Writes the specification to the run's backup file when
  /// gevSaveIntermediateResults is on; reports failures, never fails.
  void saveBackup();
  /// The writer saveBackup uses to write the specification to a file
  /// (the rewritten-specification writer, installed by its subsystem).
  typedef std::function<void(const qelString&, qelError*&)> qelSpecWriter;
  void setSpecFileWriter(const qelSpecWriter& writer);

 private:
  qelSpecWriter specFileWriter;
  // ---- end randaux ----
};

std::ostream& operator<<(std::ostream& str, const qelModelSpec& m);
std::ostream& operator<<(std::ostream& str, const std::list<qelUtilTerm>& l);

#endif
