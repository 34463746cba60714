#ifndef qelArrayIterator_h
#define qelArrayIterator_h

#include <vector>

#include "qelDataRow.h"
#include "qelIterator.h"

/// Row source over a caller's table of single-precision numbers
/// (theData[row][column]), each row converted to double precision.
class qelArrayIterator : public qelIterator<qelDataRow> {
 public:
  qelArrayIterator(float** data, unsigned long nRows, unsigned long nColumns,
                   std::vector<qelString>* headers);
  virtual ~qelArrayIterator();
  virtual void first();
  virtual void next();
  virtual qelBoolean isDone();
  virtual qelDataRow currentItem();

 private:
  float** theData;
  unsigned long nRows;
  unsigned long nColumns;
  std::vector<qelReal> theRow;
  std::vector<qelString>* theHeaders;
  unsigned long currentIndex;
};

#endif
