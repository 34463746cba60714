#ifndef qelGeneralizedUtility_h
#define qelGeneralizedUtility_h

#include <vector>

#include "qelUtility.h"

class qelArithNode;

/**
 * The utility of the alternatives that [GeneralizedUtilities] gives as an
 * expression of coefficients, attributes and random coefficients. The
 * expressions and the user derivatives of [Derivatives] are the
 * specification's own trees, borrowed, never copied or freed. An
 * alternative without expression has utility 0.
 *
 * Coefficient derivatives come from the user's expression of a pair
 * (alternative, coefficient) when [Derivatives] gives one, and from the
 * analytic derivative of the utility expression otherwise. The table of
 * user derivatives is sized for the specification's coefficients when the
 * utility is built; a coefficient vector of another size is refused.
 *
 * It publishes the coefficient vector it is given in qelValueVariables;
 * the caller has published the attributes and the draw.
 */
class qelGeneralizedUtility : public qelUtility {

 public:
  qelGeneralizedUtility();
  ~qelGeneralizedUtility() override;

  qelReal computeFunction(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  /// Assigns every entry 0 to size-1 of `betaDerivatives` (an alternative
  /// without expression leaves it as it is).
  qelVariables* computeBetaDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelVariables* betaDerivatives, qelError*& err) override;
  /// Not provided: the error "Not yet implemented..." and an empty vector.
  qelVariables computeCharDerivative(
      unsigned long obsId, unsigned long drawNumber, unsigned long altIndex,
      qelVariables* beta,
      qelObservationData::qelAttributeBlock* attributes,
      qelError*& err) override;
  /// "Nonlinear stochastic utility function".
  qelString getName() const override;
  /// 0.
  qelBoolean isLinear() const override;
  /// The expression's C++ text followed by " ; ", framed by comment lines.
  void generateCppCode(std::ostream& cppFile, unsigned long altIndex,
                       qelError*& err) override;
  /// The analytic derivative's C++ text, framed by comment lines.
  void generateCppDerivativeCode(std::ostream& cppFile, unsigned long altIndex,
                                 unsigned long betaIndex,
                                 qelError*& err) override;

 private:
  /// Looks up the expression of the alternative once; false with `err`
  /// set on failure. The slot stays null for an alternative without
  /// expression.
  qelBoolean lookup(unsigned long altIndex, qelError*& err);

  unsigned long altId;
  qelReal utilityValue;
  unsigned long betaIndex;
  qelBoolean userDerivativesAvailable;
  /// Number of coefficients the table of user derivatives is built for.
  unsigned long nbrBeta;
  std::vector<qelArithNode*> utilExpressions;
  /// 1 once the specification has been asked for the alternative's
  /// expression: an alternative without one is not asked again at every
  /// evaluation.
  std::vector<qelBoolean> lookedUp;
  /// [alternative][coefficient id]: the user's derivative, null when there
  /// is none (the analytic derivative is used) or not asked yet.
  std::vector<std::vector<qelArithNode*> > derivExpressions;
  /// [alternative][coefficient id]: 1 until the specification has been
  /// asked for that derivative.
  std::vector<std::vector<qelBoolean> > derivPending;
};

#endif
