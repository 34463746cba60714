/*
 * Keeps one process-wide table of the values that names and indices stand for. A name is looked up
 * first among the data columns, whose cells lie in one row, and then in a map of loose values.
 * Parameters, attributes and the current draw are reached through pointers that the setters store
 * without copying, so what they point to must outlive its use here or be withdrawn with
 * clearPublishedVectors(). Checked reads return 0.0 or false on failure and set the error
 * argument, which they leave untouched on success.
 */
#include "qelValueVariables.h"

#include <cassert>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelError.h"

qelValueVariables::qelValueVariables()
    : columnsVersion(1),
      singleCells(false),
      currentParameters(NULL),
      currentAttributes(NULL),
      currentObservation(NULL),
      currentDrawNumber(0) {
}

qelValueVariables* qelValueVariables::the() {
  static qelValueVariables* singleInstance = NULL;
  if (singleInstance == NULL) {
    singleInstance = new qelValueVariables();
    assert(singleInstance != NULL);
  }
  return singleInstance;
}

void qelValueVariables::setValue(qelString name, qelReal value) {
  // A data column takes precedence over a loose value, in the same order as getNamedValue() reads
  // them. Once a column named "x" exists, writes to "x" go to its cell, and an older loose "x"
  // stays hidden in the map.
  const unsigned long column = getColumnIndex(name);
  if (column != qelBadId) {
    dataRow[column] = value;
    return;
  }
  namedValues[name] = value;
}

qelReal qelValueVariables::getValue(qelString name, qelError*& err) const {
  // This slot lives for one call only, so nothing is remembered. A caller that reads the same name
  // repeatedly can keep its own slot and use getNamedValue().
  qelColumnSlot slot;
  return getNamedValue(name, slot, err);
}

unsigned long qelValueVariables::getColumnThrough(const qelString& name,
                                                 qelColumnSlot& slot) const {
  // The slot remembers the result of the search, including qelBadId for a name without a column,
  // until the columns change. Only the version is compared, not the name, so a slot must serve one
  // name only.
  if (slot.version != columnsVersion) {
    slot.column = getColumnIndex(name);
    slot.version = columnsVersion;
  }
  return slot.column;
}

qelReal qelValueVariables::getNamedValue(const qelString& name,
                                         qelColumnSlot& slot,
                                         qelError*& err) const {
  if (getColumnThrough(name, slot) != qelBadId) {
    return dataRow[slot.column];
  }
  std::map<qelString, qelReal>::const_iterator found = namedValues.find(name);
  if (found == namedValues.end()) {
    err = new qelErrMiscError("Unknown variable " + name);
    WARNING(err->describe());
    return 0.0;
  }
  return found->second;
}

void qelValueVariables::setDataColumns(const std::vector<qelString>& names,
                                       qelReal initial,
                                       bool singlePrecisionCells) {
  singleCells = singlePrecisionCells;
  columnIndices.clear();
  for (std::size_t c = 0; c < names.size(); ++c) {
    // insert() keeps the first index of a repeated name: with "a", "b", "a", the name "a" means
    // cell 0, and cell 2 is reachable only through the row.
    columnIndices.insert(std::make_pair(names[c], c));
  }
  // This may move the row, so a pointer obtained earlier from getDataRow() must be fetched again.
  dataRow.assign(names.size(), initial);
  // Outdates the columns remembered in slots; without it they would keep indexing the former
  // layout.
  ++columnsVersion;
}

unsigned long qelValueVariables::getColumnIndex(const qelString& name) const {
  std::map<qelString, unsigned long>::const_iterator found =
      columnIndices.find(name);
  return (found == columnIndices.end()) ? qelBadId : found->second;
}

qelReal* qelValueVariables::getDataRow() { return dataRow.data(); }

unsigned long qelValueVariables::getNbrDataColumns() const {
  return dataRow.size();
}

void qelValueVariables::setVariables(qelVariables* p) {
  currentParameters = p;
}

// Shared bounds test of the reads by index: a null vector is a null-pointer
// error naming `typeName`, an index past the end an out-of-range error.
static qelBoolean checkIndex(const void* vector, std::size_t size,
                             unsigned long index, const char* typeName,
                             qelError*& err) {
  if (vector == NULL) {
    err = new qelErrNullPointer(typeName);
    WARNING(err->describe());
    return qelFALSE;
  }
  if (index >= size) {
    err = new qelErrOutOfRange<unsigned long>(index, 0,
                                              (unsigned long)size - 1);
    WARNING(err->describe());
    return qelFALSE;
  }
  return qelTRUE;
}

qelReal qelValueVariables::getVariable(unsigned long index,
                                       qelError*& err) const {
  // The size is worked out before checkIndex() runs, hence the test here: a null vector passes as
  // size 0 and is reported as a null pointer, not as a bad index.
  if (!checkIndex(currentParameters,
                  currentParameters ? currentParameters->size() : 0, index,
                  "qelVariables", err)) {
    return 0.0;
  }
  return (*currentParameters)[index];
}

void qelValueVariables::setAttributes(
    qelObservationData::qelAttributeBlock* p) {
  currentAttributes = p;
}

qelReal qelValueVariables::getAttributeValue(unsigned long index,
                                             qelError*& err) const {
  if (!checkIndex(currentAttributes,
                  currentAttributes ? currentAttributes->size() : 0, index,
                  "vector<qelObservationData::qelAttributes>", err)) {
    return 0.0;
  }
  return (*currentAttributes)[index].value;
}

void qelValueVariables::setCurrentDraw(const qelObservationData* observation,
                                       unsigned long drawNumber) {
  currentObservation = observation;
  currentDrawNumber = drawNumber;
}

// The current draw holds draw attribute `index`: the observation's layout
// has that attribute and that draw.
static qelBoolean checkDraw(const qelObservationData* o,
                            unsigned long drawNumber, unsigned long index,
                            qelError*& err) {
  // Without an observation or a layout both counts stay 0, so checkIndex() refuses whatever index
  // is asked for and the draw number is not examined.
  const qelDrawLayout* layout = (o != NULL) ? o->drawLayout.get() : NULL;
  const unsigned long k = layout ? layout->getNbrDrawAttributes() : 0;
  const unsigned long r = layout ? layout->getNumberOfDraws() : 0;
  if (!checkIndex(o, k, index, "qelObservationData", err)) {
    return qelFALSE;
  }
  // Draws count from 1, attributes from 0. With 5 draws, 1 to 5 pass while 0 and 6 are errors.
  if (drawNumber < 1 || drawNumber > r) {
    err = new qelErrOutOfRange<unsigned long>(drawNumber, 1, r);
    WARNING(err->describe());
    return qelFALSE;
  }
  return qelTRUE;
}

qelReal qelValueVariables::getRandomDrawValue(unsigned long index,
                                              qelError*& err) const {
  if (!checkDraw(currentObservation, currentDrawNumber, index, err)) {
    return 0.0;
  }
  return currentObservation->getDraw(currentDrawNumber, index);
}

qelBoolean qelValueVariables::isRandomDrawAtZero(unsigned long index,
                                                 qelError*& err) const {
  // Having no observation is a plain "no" here and sets no error, whereas getRandomDrawValue()
  // reports it. A bad index or draw number is an error in both.
  if (currentObservation == NULL) {
    return qelFALSE;
  }
  if (!checkDraw(currentObservation, currentDrawNumber, index, err)) {
    return qelFALSE;
  }
  return currentObservation->isDrawAtZero(currentDrawNumber, index);
}

qelBoolean qelValueVariables::areVariablesAvailable() const {
  return (currentParameters != NULL) ? qelTRUE : qelFALSE;
}

qelBoolean qelValueVariables::areAttributesAvailable() const {
  return (currentAttributes != NULL) ? qelTRUE : qelFALSE;
}

void qelValueVariables::clearPublishedVectors() {
  // Only the pointers are dropped; the objects are not deleted. Draw number 0 lies below the first
  // valid draw.
  currentParameters = NULL;
  currentAttributes = NULL;
  currentObservation = NULL;
  currentDrawNumber = 0;
}

void qelValueVariables::reset() {
  namedValues.clear();
  columnIndices.clear();
  dataRow.clear();
  // Counts on instead of returning to 1, so that a slot filled under an earlier layout cannot
  // match a later one by accident.
  ++columnsVersion;
  singleCells = false;
  clearPublishedVectors();
}

std::ostream& operator<<(std::ostream& str, const qelValueVariables& env) {
  str << "Variables" << std::endl;
  // Without a published parameter vector there is nothing to list.
  if (env.currentParameters != NULL) {
    for (std::size_t i = 0; i < env.currentParameters->size(); ++i) {
      str << "  x[" << i << "]=" << (*env.currentParameters)[i] << std::endl;
    }
  }
  str << "Values" << std::endl;
  // Lists the loose values in the order of the map's keys; data column cells are not printed.
  for (std::map<qelString, qelReal>::const_iterator i =
           env.namedValues.begin();
       i != env.namedValues.end(); ++i) {
    str << i->first << "=" << i->second << std::endl;
  }
  return str;
}
