// The places of the rows in their files: the runs of consecutive lines
// noted as the rows are read, the file and line of a row for the messages
// (the errors of a row stage gain them), the lists of places of several
// rows, and the notes on the columns that a data file lacks.

#include "qelSampleReadingState.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileIterator.h"
#include "qelFileNames.h"
#include "qelMessageSilence.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelStringUtils.h"

using qelSampleReading::expressionText;

void qelSample::rowError(const ReadingState& s, qelError* e, qelError*& err,
                         const qelString& what) {
  WARNING("Row in data file: " << s.rowNumber);
  // The error keeps its kind and gains the place of the row: what was
  // evaluated, the row number and, for a data file, the file and line.
  std::ostringstream place;
  place << " (";
  if (!what.empty()) {
    place << what << ", ";
  }
  place << "row " << s.rowNumber;
  qelString location = rowLocation();
  if (!location.empty()) {
    // rowLocation gives " (file F, line L)".
    place << ", " << location.substr(2, location.size() - 3);
  }
  place << ")";
  e->setComment(e->getComment() + place.str());
  err = e;
  WARNING(err->describe());
}

namespace {

// The first named expression that a leaf of the tree `expr` (its links not
// followed) is linked to and whose own evaluation fails, with the leaf's
// name; NULL when every one of them can be computed.
const qelArithNode* failingLinkIn(const qelArithNode* expr,
                                  qelString& name) {
  std::vector<const qelArithNode*> toVisit(1, expr);
  while (!toVisit.empty()) {
    const qelArithNode* node = toVisit.back();
    toVisit.pop_back();
    if (node == NULL) continue;
    const qelArithNode* linked = qelArithNode::linkedExpressionOf(node);
    if (linked != NULL) {
      qelError* err = NULL;
      linked->getValue(err);
      if (err != NULL) {
        delete err;
        name = node->getOperatorName();
        return linked;
      }
      continue;
    }
    const unsigned long n = node->getNbrOperands();
    for (unsigned long k = n; k > 0; --k) {
      toVisit.push_back(node->getOperand(k - 1));
    }
  }
  return NULL;
}

}  // namespace

qelString qelSample::failedExpressionText(const ReadingState& s,
                                          const qelString& what,
                                          const qelArithNode* expr,
                                          const qelString& ownName) {
  const qelModelSpec* spec = s.spec;
  if (spec == NULL || expr == NULL) return what;
  qelString text = what;
  if (!ownName.empty()) {
    text += spec->entryPlace(spec->getExpressionLine(ownName));
  }
  // Down the links, as long as a linked expression fails in its turn.
  const qelMessageSilence silence;
  qelString failing = spec->nameOfExpression(expr);
  const qelArithNode* node = expr;
  qelString name;
  while ((node = failingLinkIn(node, name)) != NULL) failing = name;
  if (!failing.empty() && failing != ownName) {
    text += ", in expression " + failing +
            spec->entryPlace(spec->getExpressionLine(failing));
  }
  return text;
}

void qelSample::nonFiniteRowValue(const ReadingState& s, qelReal value,
                                  const qelString& what,
                                  const qelArithNode* expr, qelError*& err) {
  std::ostringstream str;
  str << "The value of " << what << " (" << expressionText(expr) << ") is "
      << value << ", not a finite number";
  rowError(s, str.str(), err);
}

qelString qelSample::columnNote(const qelArithNode* expr) {
  if (expr == NULL || (expr->getOperatorType() != qelArithNode::VARIABLE_OP &&
                       expr->getOperatorType() != qelArithNode::ATTRIBUTE_OP)) {
    return qelString();
  }
  return columnNoteOf(expr->getOperatorName());
}

qelString qelSample::columnNoteOf(const qelString& name) {
  for (qelFileIterator* f : activeFileSources) {
    if (!f->isDone()) {
      unsigned long column = f->getColumnNumber(name);
      if (column == 0) {
        return qelString();
      }
      std::ostringstream str;
      str << " in column " << column << " (" << name << ")";
      return str.str();
    }
  }
  return qelString();
}

// The row count runs over every sample file and skips blank lines, so the
// errors that the row stages raise name the file and the line of the row
// as well (rows from an array have no such place).
qelString qelSample::rowLocation() {
  for (qelFileIterator* f : activeFileSources) {
    if (!f->isDone()) {
      std::ostringstream str;
      str << " (file " << f->getFileName() << ", line " << f->getLineNumber()
          << ")";
      return str.str();
    }
  }
  return qelString();
}

void qelSample::rowError(const ReadingState& s, const qelString& text,
                         qelError*& err) {
  WARNING("Row in data file: " << s.rowNumber);
  qelString location = rowLocation();
  if (location.empty()) {
    // A row of a caller's table has no file and line: its number says
    // where it is.
    location = " (row " + std::to_string(s.rowNumber) + ")";
  }
  err = new qelErrMiscError(text + location);
  WARNING(err->describe());
}

qelString qelSample::rowRangeText(unsigned long first,
                                  unsigned long last) const {
  if (first == last) return rowPlacesText({first}, 1);
  const RowRun* from = runOfRow(first);
  const RowRun* to = runOfRow(last);
  if (from == NULL || to == NULL) {
    return "rows " + std::to_string(first + 1) + " to " +
           std::to_string(last + 1);
  }
  const unsigned long firstLine = from->firstLine + (first - from->firstRow);
  const unsigned long lastLine = to->firstLine + (last - to->firstRow);
  if (from->fileName == to->fileName) {
    return from->fileName + ", lines " + std::to_string(firstLine) + " to " +
           std::to_string(lastLine);
  }
  return from->fileName + ", line " + std::to_string(firstLine) + " to " +
         to->fileName + ", line " + std::to_string(lastLine);
}

qelString qelSample::rowPlacesText(const std::vector<unsigned long>& rows,
                                   unsigned long count) const {
  // Consecutive rows of one file share its name.
  std::vector<std::pair<qelString, std::vector<unsigned long> > > byFile;
  for (unsigned long id : rows) {
    const RowRun* run = runOfRow(id);
    const qelString file = run == NULL ? qelString() : run->fileName;
    const unsigned long at =
        run == NULL ? id + 1 : run->firstLine + (id - run->firstRow);
    if (byFile.empty() || byFile.back().first != file) {
      byFile.push_back(std::make_pair(file, std::vector<unsigned long>()));
    }
    byFile.back().second.push_back(at);
  }
  std::ostringstream str;
  for (std::size_t f = 0; f < byFile.size(); ++f) {
    const std::vector<unsigned long>& at = byFile[f].second;
    std::vector<qelString> numbers;
    for (unsigned long a : at) numbers.push_back(std::to_string(a));
    if (f > 0) str << "; ";
    if (!byFile[f].first.empty()) str << byFile[f].first << ", ";
    str << (byFile[f].first.empty() ? "row" : "line")
        << (at.size() == 1 ? " " : "s ") << joinNames(numbers);
  }
  if (count > rows.size()) str << ", ...";
  return str.str();
}

void qelSample::noteRowPlace(unsigned long rowId) {
  lastRowRead = rowId;
  for (qelFileIterator* f : activeFileSources) {
    if (f->isDone()) continue;
    const unsigned long line = f->getLineNumber();
    if (rowRuns.empty() || lastRunSource != f ||
        rowRuns.back().firstLine + (rowId - rowRuns.back().firstRow) !=
            line) {
      rowRuns.push_back(RowRun{rowId, line, f->getFileName()});
      lastRunSource = f;
    }
    return;
  }
}

const qelSample::RowRun* qelSample::runOfRow(unsigned long rowId) const {
  if (rowId > lastRowRead) return NULL;
  // The last run that starts at or before the row.
  std::vector<RowRun>::const_iterator run = std::upper_bound(
      rowRuns.begin(), rowRuns.end(), rowId,
      [](unsigned long id, const RowRun& r) { return id < r.firstRow; });
  if (run == rowRuns.begin()) return NULL;
  return &*(run - 1);
}

qelString qelSample::getRowPlace(unsigned long rowId) const {
  const RowRun* run = runOfRow(rowId);
  if (run == NULL) return qelString();
  std::ostringstream str;
  str << " in file [" << run->fileName << "] at line "
      << run->firstLine + (rowId - run->firstRow);
  return str.str();
}

namespace {

// The names, separated by blanks; a long list ends with "...".
qelString columnList(const std::vector<qelString>& names) {
  const std::size_t shown = 20;
  qelString text;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) {
    text += (i == 0 ? "" : " ") + names[i];
  }
  if (names.size() > shown) text += " ...";
  return text;
}

}  // namespace

qelString qelSample::missingColumnsNote(const qelString& fileName) {
  qelFileNames* names = qelFileNames::the();
  qelModelSpec* spec = qelModelSpec::the();
  const unsigned short n = names->getNbrSampleFiles();
  std::vector<qelString> files(n);
  for (unsigned short i = 0; i < n; ++i) {
    qelError* e = NULL;
    files[i] = names->getSamFile(i, e);
    delete e;
  }
  const std::vector<qelString>::const_iterator at =
      std::find(files.begin(), files.end(), fileName);
  if (at == files.end()) return qelString();
  const std::vector<qelString>* own =
      spec->getHeaders(static_cast<unsigned short>(at - files.begin()));
  if (own == NULL) return qelString();
  const std::set<qelString> ownNames(own->begin(), own->end());
  // The other files that have columns this one lacks, with those columns.
  std::ostringstream str;
  for (unsigned short k = 0; k < n; ++k) {
    const std::vector<qelString>* other = spec->getHeaders(k);
    if (other == NULL || files[k] == fileName) continue;
    std::vector<qelString> lacking;
    for (const qelString& c : *other) {
      if (ownNames.count(c) == 0) lacking.push_back(c);
    }
    if (lacking.empty()) continue;
    if (str.tellp() == 0) {
      str << "; the data file " << fileName << " has the columns "
          << columnList(*own);
    }
    str << ", without " << columnList(lacking) << " of " << files[k]
        << " (columns " << columnList(*other) << ")";
  }
  if (str.tellp() == 0) return qelString();
  str << ": each of its rows reads a column that it lacks as the missing "
         "value "
      << qelMissingCode::text();
  return str.str();
}

qelString qelSample::getMissingColumnsNote(unsigned long rowId) const {
  const RowRun* run = runOfRow(rowId);
  return run == NULL ? qelString() : missingColumnsNote(run->fileName);
}

qelString qelSample::getRowNote(unsigned long rowId) const {
  std::ostringstream str;
  str << " (observation " << rowId << getRowPlace(rowId)
      << getMissingColumnsNote(rowId) << ")";
  return str.str();
}

qelString qelSample::currentFileNote() const {
  for (qelFileIterator* f : activeFileSources) {
    if (!f->isDone()) return missingColumnsNote(f->getFileName());
  }
  return qelString();
}

qelString qelSample::dataSourcesText() const {
  if (externalData != NULL) return "the external data structure";
  qelString source;
  qelFileNames* names = qelFileNames::the();
  for (unsigned short i = 0; i < names->getNbrSampleFiles(); ++i) {
    qelError* nameErr = NULL;
    qelString name = names->getSamFile(i, nameErr);
    delete nameErr;
    source += (i == 0 ? "" : ", ") + name;
  }
  return source;
}
