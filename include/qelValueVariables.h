#ifndef qelValueVariables_h
#define qelValueVariables_h

#include <cmath>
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
 * named values are copied in, the parameter and attribute vectors and the
 * observation of the current draw are borrowed through their addresses
 * (never copied or freed).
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
  /// The data column of `name` through the leaf's slot, or qelBadId.
  unsigned long getColumnThrough(const qelString& name,
                                 qelColumnSlot& slot) const;

  /// The columns of the data rows that the sample reader publishes: their
  /// names, set once per reading, and a row buffer of one value per column
  /// (all at `initial`), which the reader overwrites in place row by row.
  /// The values stay published until the next call or reset().
  /// `singlePrecisionCells`: the cells are held in single precision (a
  /// caller's data table), so that a comparison rounds the number that it
  /// sets beside a value of the rows as they are (qelArithComparison).
  void setDataColumns(const std::vector<qelString>& names, qelReal initial,
                      bool singlePrecisionCells = false);
  /// Whether the cells of the data columns are held in single precision.
  bool cellsInSinglePrecision() const { return singleCells; }
  /// Column of `name` among the data columns, or qelBadId.
  unsigned long getColumnIndex(const qelString& name) const;
  /// The row buffer: getNbrDataColumns() values, in column order.
  qelReal* getDataRow();
  unsigned long getNbrDataColumns() const;

  void setVariables(qelVariables* p);
  /// Element `index` of the current parameter vector.
  qelReal getVariable(unsigned long index, qelError*& err) const;

  void setAttributes(qelObservationData::qelAttributeBlock* p);
  /// `value` of entry `index` of the current observation's attributes.
  qelReal getAttributeValue(unsigned long index, qelError*& err) const;
  /// The value that the current observation keeps in entry `slot` of its
  /// attributes for a part of a formula that depends on the row only:
  /// true with `value` set when attributes are published, the entry
  /// exists and holds a number (the reader leaves NaN where it could not
  /// compute the part, so that the formula computes it itself).
  qelBoolean readRowValue(unsigned long slot, qelReal& value) const {
    if (currentAttributes == NULL || slot >= currentAttributes->size()) {
      return qelFALSE;
    }
    value = (*currentAttributes)[slot].value;
    return std::isnan(value) ? qelFALSE : qelTRUE;
  }

  /// Publishes draw number `drawNumber` (from 1) of `observation`: the
  /// draws that expressions read by draw attribute id, those the
  /// observation holds and its individual's panel draws alike. Only the
  /// two values are kept (no copy, no allocation, no look-up), so a pass
  /// publishes every draw of every observation at no cost; the
  /// observation must stay in place while expressions read it. A null
  /// observation withdraws the draws.
  void setCurrentDraw(const qelObservationData* observation,
                      unsigned long drawNumber);
  /// The published observation (null when none) and draw number, for
  /// readers that check the draw once and then read it in place.
  const qelObservationData* getCurrentObservation() const {
    return currentObservation;
  }
  unsigned long getCurrentDrawNumber() const { return currentDrawNumber; }
  /// Value of draw attribute `index` in the current draw. Without a
  /// published observation it is a null-pointer error, with an index or a
  /// draw number outside the observation's draws an out-of-range error
  /// (result 0.0).
  qelReal getRandomDrawValue(unsigned long index, qelError*& err) const;
  /// True where draw attribute `index` of the current draw fell on its
  /// probability mass at zero. Without a published observation no draw is
  /// at zero; an index outside the draws is an error (result false).
  qelBoolean isRandomDrawAtZero(unsigned long index, qelError*& err) const;

  qelBoolean areVariablesAvailable() const;
  qelBoolean areAttributesAvailable() const;

  /// Forgets the published vectors and the current draw. A publisher calls it once the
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
  bool singleCells;
  qelVariables* currentParameters;
  qelObservationData::qelAttributeBlock* currentAttributes;
  const qelObservationData* currentObservation;
  unsigned long currentDrawNumber;
};

std::ostream& operator<<(std::ostream& str, const qelValueVariables& env);

#endif
