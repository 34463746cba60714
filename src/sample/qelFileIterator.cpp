/*
 * Walks a text data file line by line, converting each line into one row buffer that is reused
 * throughout. first() rewinds, passes over the header and loads the first data row, and next()
 * loads the following one; both rely on readOneLine. currentItem builds its result from a pointer
 * to that buffer, which the next step overwrites. Errors and the end of the file both make isDone
 * true, so a caller has to ask takeError which of the two it was.
 */
#include "qelFileIterator.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelParseReal.h"

qelFileIterator::qelFileIterator(qelString fileName, unsigned long nColumns,
                                 std::vector<qelString>* headers)
    : theFileName(fileName),
      theRow(nColumns, 0.0),
      theHeaders(headers),
      lineNumber(0),
      done(qelTRUE),
      pendingError(NULL) {
  theFile.open(theFileName.c_str(), std::ios::in | std::ios::binary);
  if (!theFile) {
    WARNING("Unable to open file " << theFileName);
    fail("Unable to open file " + theFileName);
    return;
  }
  if (nColumns == 0) {
    fail("The header line of file " + theFileName + " holds no column name");
  }
}

qelFileIterator::~qelFileIterator() { delete pendingError; }

// Keeps the first failure only: a later one still ends the iteration but does not replace the
// pending message.
void qelFileIterator::fail(const qelString& text) {
  done = qelTRUE;
  if (pendingError == NULL) {
    pendingError = new qelErrMiscError(text);
  }
}

// Passes ownership to the caller, who must delete the error. The member is cleared so that the
// destructor does not delete it too, and first() may then start a new pass if the file is open and
// has columns.
qelError* qelFileIterator::takeError() {
  qelError* e = pendingError;
  pendingError = NULL;
  return e;
}

unsigned long qelFileIterator::getLineNumber() const { return lineNumber; }

qelString qelFileIterator::getFileName() const { return theFileName; }

unsigned long qelFileIterator::getColumnNumber(const qelString& name) const {
  if (theHeaders == NULL) {
    return 0;
  }
  // Numbers start at 1 so that 0 can mean not found: with headers A, B, B the name B gives 2, the
  // first match.
  for (std::size_t c = 0; c < theHeaders->size(); ++c) {
    if ((*theHeaders)[c] == name) {
      return static_cast<unsigned long>(c + 1);
    }
  }
  return 0;
}

void qelFileIterator::first() {
  if (pendingError != NULL || !theFile.is_open() || theRow.empty()) {
    done = qelTRUE;
    return;
  }
  // An earlier pass leaves the end-of-file state set, which must be cleared before reading again;
  // the new line reader likewise drops whatever the old one held.
  theFile.clear();
  theFile.seekg(0, std::ios::beg);
  theLines.reset(new qelLineReader(theFile));
  lineNumber = 0;
  done = qelFALSE;
  // The first line is the header, read by the specification's header
  // reader with the same line splitter.
  const char* begin = NULL;
  const char* end = NULL;
  if (!theLines->nextLine(begin, end)) {
    if (theLines->failed()) {
      fail("Read error in file " + theFileName);
    }
    done = qelTRUE;
    return;
  }
  lineNumber = theLines->getLineNumber();
  readOneLine();
}

void qelFileIterator::next() {
  if (!done) {
    readOneLine();
  }
}

qelBoolean qelFileIterator::isDone() { return done; }

qelDataRow qelFileIterator::currentItem() {
  return qelDataRow(theHeaders, &theRow);
}

// Loads the next line that holds a value, passing over blank ones. When a line is refused, theRow
// may already hold part of it.
void qelFileIterator::readOneLine() {
  const char* begin = NULL;
  const char* end = NULL;
  const std::size_t nColumns = theRow.size();
  while (theLines->nextLine(begin, end)) {
    lineNumber = theLines->getLineNumber();
    std::size_t count = 0;
    std::size_t badColumn = 0;
    const char* badBegin = NULL;
    const char* badEnd = NULL;
    const char* p = begin;
    // The byte at `end` is a line end or '\0', no blank and no part of a
    // number: the scans of blanks and numbers stop there by themselves.
    for (;;) {
      while (qelIsDataBlank(*p)) {
        ++p;
      }
      if (p == end) {
        break;
      }
      const char* tokenBegin = p;
      // The usual cell is converted as it is scanned; any other is
      // delimited first, then converted (or refused) as a whole.
      qelReal x = 0.0;
      const char* stop = qelScanTerminatedDecimal(p, x);
      // A number must also end its cell: for 12abc the scan may stop after 12, and the whole cell
      // then goes to the branch below.
      if (stop != NULL && (qelIsDataBlank(*stop) || stop == end)) {
        p = stop;
        // Surplus values are counted but not stored, which keeps the write inside theRow and gives
        // the message below the real count.
        if (count < nColumns) {
          theRow[count] = x;
        }
      } else {
        while (p < end && !qelIsDataBlank(*p)) {
          ++p;
        }
        if (count < nColumns && badBegin == NULL &&
            !qelParseReal(tokenBegin, p, theRow[count])) {
          badColumn = count + 1;
          badBegin = tokenBegin;
          badEnd = p;
        }
      }
      ++count;
    }
    if (count == 0) {
      continue;
    }
    // The count is tested first, so a line with both a wrong count and a bad cell is reported for
    // its count.
    if (count != nColumns) {
      std::ostringstream str;
      str << "File " << theFileName << ", line " << lineNumber << ": "
          << count << " values, but the header has " << nColumns
          << " column names";
      fail(str.str());
      return;
    }
    if (badBegin != NULL) {
      std::ostringstream str;
      str << "File " << theFileName << ", line " << lineNumber
          << ", column " << badColumn << ": \""
          << qelString(badBegin, badEnd) << "\" is not a number";
      fail(str.str());
      return;
    }
    return;
  }
  if (theLines->failed()) {
    fail("Read error in file " + theFileName);
    return;
  }
  DEBUG_MESSAGE("End of file detected");
  done = qelTRUE;
}
