#ifndef qelAdditiveUtility_h
#define qelAdditiveUtility_h

#include <memory>
#include <vector>

#include "qelUtility.h"

/**
 * The utility that is the sum of its components, taken in the order they
 * were added: the specification's factory adds the linear utility, then
 * the generalized one. Every operation hands its arguments unchanged to
 * each component; values and derivatives are summed, names joined with
 * "+", C++ texts joined with " + " and a line end; the whole-draw
 * evaluations skip a component that is zero (its terms handed to another).
 * It owns its components.
 */
class qelAdditiveUtility : public qelUtility {

 public:
  qelAdditiveUtility();
  ~qelAdditiveUtility() override;

  /// Appends a component; a null one is refused by every evaluation.
  void addUtility(std::unique_ptr<qelUtility> u);

  qelReal computeFunction(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  /// Adds each component's derivatives into `betaDerivatives`. Each
  /// component writes into a zeroed work vector kept by the object, so that
  /// no call allocates once the size is known.
  qelVariables* computeBetaDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelVariables* betaDerivatives, qelError*& err) override;
  /// The first component's utilities, plus those of each other component
  /// that is not zero (qelUtility::isZero).
  qelBoolean computeUtilities(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, qelReal* V,
      qelError*& err) override;
  /// Each component's.
  void keepForDerivatives(bool keep) override;
  /// Each part's, in turn.
  void setAsideWrittenDerivatives() override;
  /// Each component that is not zero adds its own.
  qelBoolean addWeightedBetaDerivatives(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelVariables* betaDerivatives,
      qelBoolean& finite, qelError*& err,
      qelTermSet terms = qelALL_TERMS) override;
  /// Each component that is not zero adds the sizes of its own terms: a
  /// coefficient of two components has the terms of both.
  qelBoolean addWeightedDerivativeSizes(
      unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
      const std::vector<qelBoolean>& compBeta, qelReal* sizes,
      qelError*& err) override;
  /// The sum of the components' bounds.
  bool addDerivativeSizeBounds(qelVariables* beta, const qelSample& sample,
                               qelReal* bounds) override;
  /// When every component that is not zero separates them.
  qelBoolean separatesDrawTerms() const override;
  /// The component's, when one component holds every term and the others
  /// are zero.
  qelLinearUtility* linearUtilityOfEveryTerm() override;
  qelBoolean isZero() const override;
  /// Told to every component.
  void setSampleHoldsMissingCode(qelBoolean holds) override;
  /// The first component's error, in the components' order.
  qelError* missingValueOf(const qelObservationData& o) override;
  qelVariables computeCharDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  qelString getName() const override;
  /// 0, whatever the components.
  qelBoolean isLinearUtilitiesSection() const override;
  /// True when every component's terms are evaluated from flat tables.
  qelBoolean evaluatesFromFlatTables() const override;
  /// When every component gives its plain terms: alternative j's terms
  /// are those of the components in their order.
  bool listPlainTerms(std::vector<qelPlainTerm>& terms,
                      std::vector<std::size_t>& first,
                      unsigned long& maxBetaId,
                      unsigned long& maxAttrId) override;
  void generateCppCode(std::ostream& cppFile, unsigned long altIndex,
                       qelError*& err) override;
  /// The members' texts of the set, those written as 0.0 left out.
  void generateCppTermsCode(std::ostream& cppFile, unsigned long altIndex,
                            qelTermSet terms, qelError*& err) override;
  void generateCppDerivativeCode(std::ostream& cppFile, unsigned long altIndex,
                                 unsigned long betaIndex,
                                 qelError*& err) override;

 private:
  std::vector<std::unique_ptr<qelUtility> > listOfUtilities;
  qelVariables scratch;
  /// One utility per alternative, for the components after the first.
  std::vector<qelReal> scratchUtilities;
  /// The components that the whole-draw evaluations call: the first, and
  /// each other that is not zero, found at the first such evaluation (the
  /// generalized utility hands its terms when the sum is built).
  bool findActive(qelError*& err);
  std::vector<qelUtility*> active;
  bool activeKnown = false;
  /// The components' plain terms, for listPlainTerms.
  std::vector<qelPlainTerm> componentTerms;
  std::vector<std::size_t> componentFirst;
};

#endif
