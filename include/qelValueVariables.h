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

  /// Inserts the named value, or overwrites it (a data column of that name
  /// when the data columns hold one).
  void setValue(qelString name, qelReal value);
  /// The named value (a data column of that name first); an unknown name is
  /// an error (result 0.0).
  qelReal getValue(qelString name, qelError*& err) const;

  /// Column found once per set of data columns by a leaf of an expression,
  /// so that reading a data row costs one indexed access per leaf.
  struct qelColumnSlot {
    unsigned long version = 0;
    unsigned long column = qelBadId;
  };
  /// getValue through the leaf's slot: the data column of `name` when the
  /// data columns hold one, else the named value.
  qelReal getNamedValue(const qelString& name, qelColumnSlot& slot,
                        qelError*& err) const;

  /// The columns of the data rows that the sample reader publishes: their
  /// names, set once per reading, and a row buffer of one value per column
  /// (all at `initial`), which the reader overwrites in place row by row.
  /// The values stay published until the next call or reset().
  void setDataColumns(const std::vector<qelString>& names, qelReal initial);
  /// Column of `name` among the data columns, or qelBadId.
  unsigned long getColumnIndex(const qelString& name) const;
  /// The row buffer: getNbrDataColumns() values, in column order.
  qelReal* getDataRow();
  unsigned long getNbrDataColumns() const;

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
  std::map<qelString, unsigned long> columnIndices;
  std::vector<qelReal> dataRow;
  /// Changes with every set of data columns, so that the slots of the
  /// leaves look their column up again.
  unsigned long columnsVersion;
  qelVariables* currentParameters;
  std::vector<qelObservationData::qelAttributes>* currentAttributes;
  qelVariables* currentDraws;
  const std::vector<qelBoolean>* currentMassAtZero;
};

std::ostream& operator<<(std::ostream& str, const qelValueVariables& env);

#endif
