/*
 * Walks a table of floats row by row, from first() through next() until isDone(); a NULL table is
 * done at once.
 */
#include "qelArrayIterator.h"

qelArrayIterator::qelArrayIterator(float** data, unsigned long rows,
                                   unsigned long columns,
                                   std::vector<qelString>* headers)
    : theData(data),
      nRows(rows),
      nColumns(columns),
      theRow(columns, 0.0),
      theHeaders(headers),
      currentIndex(0) {}

qelArrayIterator::~qelArrayIterator() {}

void qelArrayIterator::first() { currentIndex = 0; }

void qelArrayIterator::next() { ++currentIndex; }

qelBoolean qelArrayIterator::isDone() {
  return (theData == NULL || currentIndex >= nRows) ? qelTRUE : qelFALSE;
}

qelDataRow qelArrayIterator::currentItem() {
  // The row is widened into theRow, one buffer that each call refills, and the result is built on
  // its address.
  for (unsigned long j = 0; j < nColumns; ++j) {
    theRow[j] = static_cast<qelReal>(theData[currentIndex][j]);
  }
  return qelDataRow(theHeaders, &theRow);
}
