// The memory checks of the reading of the data: before the rows are read,
// whether the draws of the whole sample fit (counting the kept rows and
// the persons in a first pass only when a bound says they might not), and
// at each row, whether what it adds still fits.

#include "qelSampleReadingState.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileIterator.h"
#include "qelLineReader.h"
#include "qelModelSpec.h"

using qelSampleReading::toIdentifier;
using qelSampleReading::writeShortfall;

namespace {

// Data rows in a data file: its lines after the header, split as the row
// source splits them ("\n", "\r\n" and a lone "\r" each end a line; a
// blank line counts too: the count is an upper bound).
unsigned long linesAfterHeader(const qelString& fileName) {
  std::ifstream in(fileName.c_str(), std::ios::binary);
  qelLineReader reader(in);
  const char* begin = NULL;
  const char* end = NULL;
  unsigned long lines = 0;
  while (reader.nextLine(begin, end)) {
    ++lines;
  }
  return (lines > 0) ? lines - 1 : 0;
}

}  // namespace

unsigned long qelSample::countDataRows() const {
  if (externalData != NULL) {
    return externalRows;
  }
  unsigned long rows = 0;
  for (qelFileIterator* f : activeFileSources) {
    rows += linesAfterHeader(f->getFileName());
  }
  return rows;
}

qelBoolean qelSample::countKeptRows(ReadingState& s,
                                    qelIterator<qelDataRow>* rows,
                                    unsigned long* kept,
                                    unsigned long* persons) {
  *kept = 0;
  *persons = 0;
  qelError* err = NULL;
  qelArithNode* exclude = s.spec->getExcludeExpr(err);
  qelArithNode* panel = (err == NULL) ? s.spec->getPanelExpr(err) : NULL;
  unsigned long previous = qelBadId;
  for (rows->first(); err == NULL && !rows->isDone(); rows->next()) {
    const qelDataRow row = rows->currentItem();
    if (row.first == NULL || row.second == NULL ||
        row.first->size() != row.second->size()) {
      break;
    }
    publishRow(s, row);
    const qelReal excluded = (exclude != NULL) ? exclude->getValue(err) : 0.0;
    if (err != NULL || !std::isfinite(excluded)) break;
    if (excluded != 0.0) continue;
    unsigned long id = 0;
    if (panel != NULL) {
      const qelReal v = panel->getValue(err);
      if (err != NULL || !toIdentifier(v, id)) break;
    }
    if (*persons == 0 || id != previous) ++*persons;
    previous = id;
    ++*kept;
  }
  const bool counted = (err == NULL && rows->isDone());
  delete err;
  // The reading proper starts on a row buffer of its own mapping.
  s.source = NULL;
  return counted ? qelTRUE : qelFALSE;
}

void qelSample::checkSampleMemory(ReadingState& s,
                                  qelIterator<qelDataRow>* rows,
                                  qelError*& err) {
  if (s.nDraws == 0) {
    return;
  }
  // What each kept row and each person adds to the reading's memory, as
  // the check of every row counts it.
  const qelDrawLayout& layout = *s.layout;
  const qelReal perRow = storedOnFile ? 0.0 : observationMemory(s);
  const qelReal perPerson = layout.individualBytes();
  // Every row kept, each of another person: when even that fits, nothing
  // needs counting.
  const qelReal rowsBound = static_cast<qelReal>(countDataRows());
  if (s.residentBytes + rowsBound * (perRow + perPerson) <= s.memoryLimit) {
    return;
  }
  unsigned long kept = 0;
  unsigned long persons = 0;
  // A row that cannot be read or evaluated is left to the reading, which
  // says where it is.
  if (!countKeptRows(s, rows, &kept, &persons)) {
    return;
  }
  const qelReal need = s.residentBytes + kept * perRow + persons * perPerson;
  if (need <= s.memoryLimit) {
    return;
  }
  std::ostringstream str;
  str << "The sample of " << kept << " observations";
  if (s.spec->isPanelData()) {
    str << " and " << persons << " individuals";
  }
  str << " with " << s.nDraws << " draws of " << s.nDrawAttributes
      << " random coefficients needs ";
  writeShortfall(str, need, "", s.memoryLimit);
  err = new qelErrMiscError(str.str());
}

qelReal qelSample::observationMemory(const ReadingState& s) const {
  // As the record computes it (computeMemorySize), without making one: its
  // draw blocks may be too large to allocate.
  return static_cast<qelReal>(qelObservationData::recordMemorySize(
             s.spec->getNbrAttributeSlots(), s.spec->getNbrAlternatives())) +
         s.layout->observationBytes();
}

void qelSample::checkMemory(ReadingState& s, qelReal extra,
                            qelError*& err) {
  if (s.residentBytes + extra <= s.memoryLimit) {
    s.residentBytes += extra;
    return;
  }
  std::ostringstream str;
  str << "At row " << s.rowNumber << rowLocation() << ", the sample with "
      << s.nDraws << " draws of " << s.nDrawAttributes
      << " random coefficients needs ";
  writeShortfall(str, s.residentBytes + extra, "", s.memoryLimit);
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
}
