#ifndef qelValueVariables_h
#define qelValueVariables_h

#include <map>
#include <ostream>
#include <vector>

#include "qelObservationData.h"
#include "qelTypes.h"
#include "qelVariables.h"

class qelError;

/**
 * The evaluation environment of the expression trees, one per process.
 * Whoever evaluates expressions publishes what they read right before:
 * named values are copied in, the parameter, attribute and draw vectors
 * are borrowed through their addresses (never copied or freed).
 */
class qelValueVariables {

 public:
  static qelValueVariables* the();

  /// Inserts the named value, or overwrites it.
  void setValue(qelString name, qelReal value);
  /// The named value; an unknown name is an error (result 0.0).
  qelReal getValue(qelString name, qelError*& err) const;

  void setVariables(qelVariables* p);
  /// Element `index` of the current parameter vector.
  qelReal getVariable(unsigned long index, qelError*& err) const;

  void setAttributes(std::vector<qelObservationData::qelAttributes>* p);
  /// `value` of entry `index` of the current observation's attributes.
  qelReal getAttributeValue(unsigned long index, qelError*& err) const;

  void setRandomDraws(qelVariables* p);
  /// Element `index` of the current draw vector.
  qelReal getRandomDrawValue(unsigned long index, qelError*& err) const;
  /// Flags of the current draw: true where draw attribute `index` fell on
  /// its probability mass at zero. Without published flags no draw is at
  /// zero; an index past the published flags is an error (result false).
  void setRandomDrawsAtZero(const std::vector<qelBoolean>* p);
  qelBoolean isRandomDrawAtZero(unsigned long index, qelError*& err) const;

  qelBoolean areVariablesAvailable() const;
  qelBoolean areAttributesAvailable() const;

  /// Forgets the three published vectors. A publisher calls it once the
  /// vectors it published are gone, so that no pointer outlives its run.
  void clearPublishedVectors();

  /// Back to the state of a fresh process: no named value, no vector.
  void reset();

  friend std::ostream& operator<<(std::ostream& str,
                                  const qelValueVariables& env);

 private:
  qelValueVariables();
  qelValueVariables(const qelValueVariables&) = delete;
  qelValueVariables& operator=(const qelValueVariables&) = delete;

  std::map<qelString, qelReal> namedValues;
  qelVariables* currentParameters;
  std::vector<qelObservationData::qelAttributes>* currentAttributes;
  qelVariables* currentDraws;
  const std::vector<qelBoolean>* currentMassAtZero;
};

std::ostream& operator<<(std::ostream& str, const qelValueVariables& env);

#endif
