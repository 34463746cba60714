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
  theFile.open(theFileName.c_str(), std::ios::in);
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

void qelFileIterator::fail(const qelString& text) {
  done = qelTRUE;
  if (pendingError == NULL) {
    pendingError = new qelErrMiscError(text);
  }
}

qelError* qelFileIterator::takeError() {
  qelError* e = pendingError;
  pendingError = NULL;
  return e;
}

unsigned long qelFileIterator::getLineNumber() const { return lineNumber; }

qelString qelFileIterator::getFileName() const { return theFileName; }

void qelFileIterator::first() {
  if (pendingError != NULL || !theFile.is_open() || theRow.empty()) {
    done = qelTRUE;
    return;
  }
  theFile.clear();
  theFile.seekg(0, std::ios::beg);
  lineNumber = 0;
  done = qelFALSE;
  qelString header;
  if (!std::getline(theFile, header)) {
    done = qelTRUE;
    return;
  }
  lineNumber = 1;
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

void qelFileIterator::readOneLine() {
  qelString line;
  while (std::getline(theFile, line)) {
    ++lineNumber;
    if (!line.empty() && line[line.size() - 1] == '\r') {
      line.erase(line.size() - 1);
    }
    std::vector<qelString> tokens;
    qelString::size_type pos = 0;
    while (pos < line.size()) {
      qelString::size_type start = line.find_first_not_of(" \t", pos);
      if (start == qelString::npos) {
        break;
      }
      qelString::size_type end = line.find_first_of(" \t", start);
      if (end == qelString::npos) {
        end = line.size();
      }
      tokens.push_back(line.substr(start, end - start));
      pos = end;
    }
    if (tokens.empty()) {
      continue;
    }
    if (tokens.size() != theRow.size()) {
      std::ostringstream str;
      str << "File " << theFileName << ", line " << lineNumber << ": "
          << tokens.size() << " values, but the header has " << theRow.size()
          << " column names";
      fail(str.str());
      return;
    }
    for (std::vector<qelString>::size_type c = 0; c < tokens.size(); ++c) {
      if (!qelParseReal(tokens[c], theRow[c])) {
        std::ostringstream str;
        str << "File " << theFileName << ", line " << lineNumber
            << ", column " << (c + 1) << ": \"" << tokens[c]
            << "\" is not a number";
        fail(str.str());
        return;
      }
    }
    return;
  }
  if (theFile.bad()) {
    fail("Read error in file " + theFileName);
    return;
  }
  DEBUG_MESSAGE("End of file detected");
  done = qelTRUE;
}
