#ifndef qelUtility_h
#define qelUtility_h

#include <ostream>
#include <vector>

#include "qelValueBlock.h"
#include "qelObservationData.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelSample;

class qelError;
class qelLinearUtility;

/**
 * The utility function of one alternative for one observation and one
 * draw: its value, its derivatives with respect to the coefficients, and
 * the C++ text of both for the generated estimator. Built by
 * qelModelSpec::getFullUtilityFunction, owned by the run driver and lent to
 * the probability models.
 *
 * Common arguments: `obsId` is the observation's `id`; `drawNumber` counts
 * from 1 (the caller has published that draw in qelValueVariables);
 * `altIndex` is the internal index of an available alternative; `beta`
 * holds the current values of all coefficients by coefficient id;
 * `attributes` is the observation's attribute vector. Objects keep working
 * state between calls, so one object serves one call at a time.
 */
class qelUtility {

 public:
  virtual ~qelUtility();

  /// The utility; 0.0 after an error.
  virtual qelReal computeFunction(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) = 0;

  /// Writes the derivative with respect to each coefficient the utility
  /// involves into `betaDerivatives` (of the size of `beta`, cleared by the
  /// caller); returns `betaDerivatives`, also after an error.
  virtual qelVariables* computeBetaDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelVariables* betaDerivatives, qelError*& err) = 0;

  /// The utilities of the available alternatives of one observation and
  /// draw (availability[j] set) into V[j]; the other entries are left as
  /// they are. False after an error. This default computes them one by one.
  virtual qelBoolean computeUtilities(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, qelReal* V,
      qelError*& err);
  /// Whether computeUtilities keeps, for the derivatives of the same draw
  /// (addWeightedBetaDerivatives), what it computes on the way (true, as
  /// it starts), or keeps nothing and computes nothing for them (false:
  /// the draws of a value pass). Either way the derivatives are right;
  /// kept, they cost less. This default keeps nothing and ignores it.
  virtual void keepForDerivatives(bool keep);
  /// From now on the derivatives with respect to the coefficients come
  /// from the utilities' own expressions, whatever [Derivatives] gives:
  /// the run driver sets the derivatives written aside where they disagree
  /// with the log-likelihood. This default has none to set aside.
  virtual void setAsideWrittenDerivatives();

  /// The terms whose derivatives addWeightedBetaDerivatives adds: every
  /// term, only the terms that depend on the draw, or only the others.
  enum qelTermSet { qelALL_TERMS, qelDRAW_TERMS, qelFIXED_TERMS };

  /// True when addWeightedBetaDerivatives accepts qelDRAW_TERMS and
  /// qelFIXED_TERMS: the derivatives of the terms without draws can then be
  /// added once per observation with the draws' weights summed. This
  /// default cannot tell the terms apart.
  virtual qelBoolean separatesDrawTerms() const;

  /// Adds, for each coefficient k flagged in `compBeta`, the sum over the
  /// available alternatives j of weights[j] * dV_j / dbeta_k into
  /// (*betaDerivatives)[k], over the terms of the set `terms`. `finite` is
  /// false when an added value or a weight is not finite. False after an
  /// error. This default takes each alternative's derivatives from
  /// computeBetaDerivative and refuses a set other than qelALL_TERMS.
  virtual qelBoolean addWeightedBetaDerivatives(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
      qelBoolean& finite, qelError*& err, qelTermSet terms = qelALL_TERMS);

  /// The sizes of the terms that addWeightedBetaDerivatives sums (over
  /// every term): adds, for each coefficient k flagged in `compBeta`, the
  /// sum over the available alternatives j of |weights[j]| times the sum
  /// of the absolute values of the terms of dV_j / dbeta_k into sizes[k]
  /// (one entry per coefficient of `beta`). Called after the derivatives
  /// of the same draw, which were found finite, in the passes that ask
  /// for the rounding of the scores only. False after an error. This
  /// default takes each alternative's derivative (computeBetaDerivative)
  /// as its only term.
  virtual qelBoolean addWeightedDerivativeSizes(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelReal* sizes,
      qelError*& err);
  /// Adds into bounds[k] (one entry per coefficient of `beta`) a bound,
  /// over every row of `sample` and every alternative, of the sizes that
  /// addWeightedDerivativeSizes takes for one alternative's derivative
  /// along k at `beta`, its weight aside: the logit's pass that fills the
  /// scores' factor may take them for the whole pass in place of each
  /// row's. False where the utility cannot bound them, as this default.
  virtual bool addDerivativeSizeBounds(qelVariables* beta,
                                       const qelSample& sample,
                                       qelReal* bounds);

  /// The derivatives of the utilities of the available alternatives with
  /// respect to some of the coefficients, as one flat table of rows of K
  /// values: for each available alternative j, row j (rows + j * K) gets
  /// at position slotOf[id] the derivative with respect to the coefficient
  /// of id `id`, for every id whose slot is not qelBadId (`slotOf` has one
  /// entry per coefficient of `beta`); its other positions are 0, and the
  /// rows of the other alternatives are left as they are. False after an
  /// error. This default takes each row from computeBetaDerivative.
  virtual qelBoolean computeBetaDerivativeRows(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability,
      const unsigned long* slotOf, std::size_t K, qelReal* rows,
      qelError*& err);

  /// Derivatives with respect to the attributes.
  virtual qelVariables computeCharDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) = 0;

  virtual qelString getName() const = 0;
  /// True when this utility is the linear utility of [Utilities] alone
  /// (coefficients times attributes, times a draw for a random
  /// coefficient): a logit of it can be a simple logit with the analytic
  /// Hessian, its attributes can be scaled automatically, and the
  /// generated estimator sums its derivatives over every alternative. A
  /// [GeneralizedUtilities] entry makes it false, whatever its terms.
  virtual qelBoolean isLinearUtilitiesSection() const = 0;
  /// True when the terms of this utility are evaluated from flat tables:
  /// the utility of every alternative is a sum of coefficients times
  /// values that do not depend on the coefficients (so that its second
  /// derivatives with respect to the coefficients are 0), and
  /// listPlainTerms lists them when none carries a draw. This default:
  /// isLinearUtilitiesSection().
  virtual qelBoolean evaluatesFromFlatTables() const;

  /// The linear utility whose flat tables hold every term of this
  /// utility, so that a probability model may prepare groups of
  /// observations from them (qelLinearUtility::prepareObservations); null
  /// when some term is evaluated otherwise. This default: null.
  virtual qelLinearUtility* linearUtilityOfEveryTerm();
  /// True when the utility of every alternative is 0 with nothing to
  /// evaluate (every term handed to another utility). This default: false.
  virtual qelBoolean isZero() const;

  /// Whether an attribute of the sample that the utility evaluates may
  /// hold the missing-value code (qelSample::holdsMissingCode, which the
  /// reader's test of every cell gives): where none does, the evaluations
  /// test no attribute for it. Until told, they test. The run driver tells
  /// it none once it has tested every observation (missingValueOf), so
  /// that no pass tests a cell. This default keeps nothing.
  virtual void setSampleHoldsMissingCode(qelBoolean holds);
  /// The error that an evaluation of the utilities of observation `o`
  /// (its available alternatives, at each of its draws) would meet first
  /// for an attribute that holds the missing-value code, with the
  /// evaluation's text; null when it would meet none. The sample of a run
  /// is checked with it once, when the data are read.
  /// This default: null (a generalized utility reads the code as a
  /// number).
  virtual qelError* missingValueOf(const qelObservationData& o);

  /// One term of a utility without draws: coefficient id times the value
  /// of the observation's attribute entry `attrId`.
  struct qelPlainTerm {
    unsigned long betaId;
    unsigned long attrId;
  };
  /// When every alternative's utility is such a sum of plain terms, with
  /// nothing else: the terms of every alternative in their order,
  /// alternative j's from terms[first[j]] to terms[first[j + 1]] - 1,
  /// with the largest coefficient and attribute ids (0 without terms).
  /// An attribute entry may hold the missing-value code or NaN for a row
  /// whose utility the general evaluation computes otherwise (it reports
  /// the missing value, or computes a factor that the reader could not):
  /// a caller that reads the entries hands such a row to the general
  /// evaluation. False when the utility is not of that form. This
  /// default: false.
  virtual bool listPlainTerms(std::vector<qelPlainTerm>& terms,
                              std::vector<std::size_t>& first,
                              unsigned long& maxBetaId,
                              unsigned long& maxAttrId);

  /// The C++ expression of the alternative's utility (no statement around).
  virtual void generateCppCode(std::ostream& cppFile, unsigned long altIndex,
                               qelError*& err) = 0;
  /// The C++ expression of the derivative of the alternative's utility with
  /// respect to the estimated parameter at `betaIndex` of the estimation
  /// vector.
  virtual void generateCppDerivativeCode(std::ostream& cppFile,
                                         unsigned long altIndex,
                                         unsigned long betaIndex,
                                         qelError*& err) = 0;

  /// The C++ expression of the terms of the set `terms` of the
  /// alternative's utility: every term, only the terms that depend on the
  /// draw, or only the others. This default cannot tell the terms apart:
  /// its part without draws is "0.0" and its part with draws the whole
  /// utility (generateCppCode).
  virtual void generateCppTermsCode(std::ostream& cppFile,
                                    unsigned long altIndex, qelTermSet terms,
                                    qelError*& err);

  // The generic blocks of the generated estimator. The work arrays are
  // declared once per thread, before its loop over the items, and reused
  // by every observation and draw; a block writes each entry it reads for
  // an available alternative before reading it.

  /// Declarations of the work arrays of one observation and draw: `V` and
  /// `expV` (J values each), `drawValue` (one value per draw attribute)
  /// when the model has draws, with `withDerivativeTable` the table `DV`
  /// (one row of J values per estimated parameter), and, when `fixedRows`
  /// is not empty, `fixedUtility`: `fixedRows` rows of J values for the
  /// parts of the utilities without draws (fixedRows is a C++ expression).
  void genericCppWorkArrays(std::ostream& cppFile,
                            qelBoolean withDerivativeTable,
                            const qelString& fixedRows);
  /// True when the utility of some alternative has a part without draws
  /// that genericCppFixedCode writes.
  qelBoolean hasCppFixedParts(qelError*& err);
  /// Statements that store the part without draws of each available
  /// alternative's utility in fixedUtility[row + i]; `row` is the C++ text
  /// that precedes the alternative's index ("" or "t * 4 + ").
  void genericCppFixedCode(std::ostream& cppFile, const qelString& row,
                           qelError*& err);

  /// The block of generated code that computes, for one observation and
  /// draw, the utilities `V` of the available alternatives, their maximum
  /// `maxUtility` and the utilities shifted by it; with `withDerivatives`
  /// it also fills the table `DV` (derivatives of the utilities before the
  /// shift). The utilities are written whole.
  void genericCppCode(std::ostream& cppFile, qelBoolean withDerivatives,
                      qelError*& err);
  /// The same, each utility taken as its part without draws, stored
  /// earlier in fixedUtility[*fixedRow + i], plus its terms with draws
  /// when `fixedRow` is not null.
  void genericCppCode(std::ostream& cppFile, qelBoolean withDerivatives,
                      const qelString* fixedRow, qelError*& err);
  /// What a caller of genericCppCode may ask beyond the utilities.
  struct qelCppUtilityBlock {
    /// True: the block also fills the table `DV` (see genericCppCode).
    qelBoolean derivativeTable = qelFALSE;
    /// See genericCppCode: the row of the stored parts without draws, or
    /// null when the utilities are written whole.
    const qelString* fixedRow = nullptr;
    /// False: the block multiplies each available utility by `factors`
    /// (C++ texts, in turn) and leaves it unshifted; it declares the
    /// largest scaled utility `maxUtility` and its alternative `largest`
    /// (which starts at the available alternative `chosen`), and the
    /// caller shifts the utilities itself.
    qelBoolean shiftByLargest = qelTRUE;
    std::vector<qelString> factors;
    /// True: the caller copied the current draw of every panel draw
    /// attribute into `drawValue` (once per draw of the individual), so
    /// the block copies only the others.
    qelBoolean panelDrawsFetched = qelFALSE;
    /// Not null: the name of an array of J values into which the block
    /// copies each available utility before `factors` scale it.
    const qelString* unscaled = nullptr;
  };
  void genericCppCode(std::ostream& cppFile, const qelCppUtilityBlock& block,
                      qelError*& err);
  /// Statements that add, for every available alternative i and every
  /// estimated parameter k, the weight of alternative i (the real named by
  /// cppDerivativeWeightText(i)) times the derivative of V_i with respect
  /// to k into gradient[k], the derivatives written out (no table `DV` is
  /// needed). The caller declares the weights, 0.0
  /// for every alternative that is not available: the derivatives of a
  /// utility linear in its coefficients (finite attributes and draws) are
  /// then summed over all alternatives in one statement per parameter.
  void genericCppWeightedDerivatives(std::ostream& cppFile,
                                     const qelString& gradient,
                                     qelError*& err);
  /// The name of the weight of alternative i in that block: one real per
  /// alternative rather than an array, so that the compiler keeps the
  /// weights in registers.
  static qelString cppDerivativeWeightText(unsigned long i);

 protected:
  /// Work row of the default addWeightedBetaDerivatives, sized once.
  qelVariables derivativeRow;
  /// The default derivatives' loop: each available alternative j whose
  /// `weights[j]` is not 0 (every available one where `allWeights`), its
  /// derivatives computed into derivativeRow and handed to `use(j, row)`.
  template <typename Use>
  qelBoolean forEachAlternativeDerivative(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      bool allWeights, qelError*& err, Use use);
  /// Reports an error at warning level, except a numerical failure, which
  /// travels back to the probability model without a message.
  static void reportError(qelError* err, const char* file, int line);
  /// True when `beta` and `attributes` are given; otherwise a reported
  /// null-pointer error.
  static bool argumentsGiven(
      const qelVariables* beta,
      const qelObservationData::qelAttributeBlock* attributes,
      qelError*& err);
  /// argumentsGiven, and `betaDerivatives` given with the size of `beta`.
  static bool derivativeArgumentsGiven(
      const qelVariables* beta,
      const qelObservationData::qelAttributeBlock* attributes,
      const qelVariables* betaDerivatives, qelError*& err);
};

#endif
