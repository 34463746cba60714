#ifndef qelFileIterator_h
#define qelFileIterator_h

#include <fstream>
#include <memory>
#include <vector>

#include "qelDataRow.h"
#include "qelIterator.h"
#include "qelLineReader.h"

class qelError;

/**
 * Row source over a text data file: a header line of column names, then one
 * row per line, its numbers separated by blanks or tabs. Blank lines are
 * skipped; "\n", "\r\n" and a lone "\r" end a line (the same splitter as
 * the header reader), and a last row without a final line end is read. A
 * cell that is not a plain decimal number (for instance "NA", "nan",
 * "inf", a hexadecimal form, "1.5abc" or a decimal comma) and a row whose
 * number of values differs from the number of column names stop the source
 * with an error naming the file, the line and the column; the reader takes
 * it with takeError(). Cells are converted in place, into one row buffer
 * sized once.
 */
class qelFileIterator : public qelIterator<qelDataRow> {
 public:
  qelFileIterator(qelString fileName, unsigned long nColumns,
                  std::vector<qelString>* headers);
  virtual ~qelFileIterator();
  virtual void first();
  virtual void next();
  virtual qelBoolean isDone();
  virtual qelDataRow currentItem();
  /// Line of the current row in the file (the header is line 1).
  unsigned long getLineNumber() const;
  /// Name of the file read.
  qelString getFileName() const;
  /// Column number (from 1) of the column `name` in this file, 0 if none.
  unsigned long getColumnNumber(const qelString& name) const;
  /// The error that stopped the source, or NULL; the caller takes it over.
  qelError* takeError();

 private:
  void readOneLine();
  void fail(const qelString& text);
  qelString theFileName;
  std::vector<qelReal> theRow;
  std::vector<qelString>* theHeaders;
  std::ifstream theFile;
  std::unique_ptr<qelLineReader> theLines;
  unsigned long lineNumber;
  qelBoolean done;
  qelError* pendingError;
};

#endif
