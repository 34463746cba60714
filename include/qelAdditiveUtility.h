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
 * "+", C++ texts joined with " + " and a line end. It owns its components.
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
  /// The components' plain terms, for listPlainTerms.
  std::vector<qelPlainTerm> componentTerms;
  std::vector<std::size_t> componentFirst;
};

#endif
