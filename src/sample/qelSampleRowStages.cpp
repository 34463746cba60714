// The stages of one data row: its intake, exclusion and panel id, its
// publication in the row buffer, the attributes, the kept parts of the
// generalized utilities, the availability of the alternatives, the choice,
// the weights, whether the chosen alternative keeps the row, and the
// group, with the statistics that the rows accumulate.

#include "qelSampleReadingState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "qelAlwaysInline.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelMessageSilence.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelRowConstantSubtrees.h"
#include "qelStringUtils.h"

using qelSampleReading::expressionText;
using qelSampleReading::toIdentifier;

// The steps of processRow run once per data row and are inlined into it,
// its one caller: as calls, each would add its prologue and epilogue to
// every row read.

// The row's checks, its number and place, whether its details are
// written, the progress message and the count of data rows.
QEL_ALWAYS_INLINE bool qelSample::intakeStage(ReadingState& s,
                                         const qelDataRow& row,
                                         qelError*& err) {
  if (row.first == NULL) {
    rowError(s, new qelErrNullPointer("vector<qelString>"), err);
    return false;
  }
  if (row.second == NULL) {
    rowError(s, new qelErrNullPointer("vector<qelReal>"), err);
    return false;
  }
  const std::vector<qelString>& headers = *row.first;
  const std::vector<qelReal>& values = *row.second;
  if (values.empty()) {
    std::ostringstream str;
    str << "Row " << s.rowNumber << " is empty";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return false;
  }
  if (values.size() != headers.size()) {
    rowError(s, "Incompatibility between row size and nhumber of headers", err);
    return false;
  }
  ++s.rowNumber;
  noteRowPlace(s.rowNumber - 1);
  s.debugRow = (s.debugFirst <= static_cast<long>(s.rowNumber) &&
                static_cast<long>(s.rowNumber) <= s.debugLast)
                   ? qelTRUE
                   : qelFALSE;
  if (s.displayStep > 0 &&
      s.rowNumber % static_cast<unsigned long>(s.displayStep) == 0) {
    progressMessage(s);
  }
  if (s.debugRow) {
    DEBUG_MESSAGE("******************************");
    DEBUG_MESSAGE("Details on row " << s.rowNumber);
    DEBUG_MESSAGE("******************************");
  }
  ++nbrOfDataRows;
  return true;
}

// Every displayStep rows: the line reached, with the memory taken so far.
void qelSample::progressMessage(const ReadingState& s) {
  std::ostringstream str;
  str << "Data " << s.dataName << "... line " << s.rowNumber;
  if (s.memoryTotal >= 1024) {
    static const unsigned long units[3] = {1073741824UL, 1048576UL, 1024UL};
    static const char* unitNames[3] = {" Gb", " Mb", " Kb"};
    for (int u = 0; u < 3; ++u) {
      if (s.memoryTotal >= units[u]) {
        str << "\tMemory: " << s.memoryTotal / units[u] << unitNames[u];
        break;
      }
    }
  }
  GENERAL_MESSAGE(str.str());
}

// The row's values as text: its line of the actual sample, kept until the
// exclusion tells whether it is written, and its details.
QEL_ALWAYS_INLINE void qelSample::echoRow(ReadingState& s, const qelDataRow& row) {
  const std::vector<qelString>& headers = *row.first;
  const std::vector<qelReal>& values = *row.second;
  const std::vector<qelReal>::size_type nValues = values.size();
  if (s.actualSampleOn) {
    s.lineText.str("");
    for (std::vector<qelReal>::size_type c = 0; c < nValues; ++c) {
      s.lineText << values[c] << '\t';
    }
  }
  if (s.debugRow) {
    for (std::vector<qelReal>::size_type c = 0; c < nValues; ++c) {
      DEBUG_MESSAGE(headers[c] << "=" << values[c]);
    }
  }
}

// The exclusion of the row: false where the row goes no further, excluded
// (and counted) or refused (`err` set); a kept row's line goes to the
// actual sample.
QEL_ALWAYS_INLINE bool qelSample::exclusionStage(ReadingState& s, qelError*& err) {
  qelArithNode* exclude = s.excludeExpr;
  qelBoolean excluded = qelFALSE;
  if (exclude != NULL) {
    qelReal v = exclude->getValue(err);
    if (err != NULL) {
      rowError(s, err, err,
               failedExpressionText(s, "the exclusion", exclude));
      return false;
    }
    // A row is never dropped on a value that is not a number.
    if (!std::isfinite(v)) {
      nonFiniteRowValue(s, v, "the exclusion", exclude, err);
      return false;
    }
    excluded = (v == 0.0) ? qelFALSE : qelTRUE;
    if (s.debugRow) {
      DEBUG_MESSAGE("Exclusion: " << expressionText(exclude) << "=" << v);
    }
  }
  if (s.actualSampleOn && !excluded) {
    s.actualSample << s.lineText.str() << std::endl;
  }
  if (excluded) {
    ++s.excluded;
    return false;
  }
  return true;
}

// The panel id of a kept row, a non-negative integer that is not the
// missing-value code, and the contiguity of the rows of one person: false,
// with `err` set, where the row is refused.
QEL_ALWAYS_INLINE bool qelSample::panelStage(ReadingState& s, qelError*& err) {
  qelArithNode* panel = s.panelExpr;
  if (panel != NULL) {
    panelData = qelTRUE;
    qelReal v = panel->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, failedExpressionText(s, "the panel id", panel));
      return false;
    }
    // A cell of the code would make the missing value a person.
    qelString cell;
    if (missingInRow(s, s.panelCells, panel, v, &cell)) {
      std::ostringstream str;
      str << "Panel id is defined by the missing data value: "
          << qelMissingCode::text() << cell << currentFileNote();
      rowError(s, str.str(), err);
      return false;
    }
    // Panel ids are kept whole: a value that is not a non-negative integer
    // would merge or split persons silently.
    unsigned long id = 0;
    if (!toIdentifier(v, id) || static_cast<qelReal>(id) != v) {
      std::ostringstream str;
      str << "The panel id " << v << " is not a non-negative integer";
      rowError(s, str.str(), err);
      return false;
    }
    s.currentPanelId = id;
  } else {
    panelData = qelFALSE;
    s.currentPanelId = qelBadId;
  }

  // Contiguity of the rows of one person.
  if (panelData && s.currentPanelId != s.previousPanelId &&
      s.personsSeen.count(s.currentPanelId) > 0) {
    unsigned long count = nbrObsForPerson(s.currentPanelId);
    DEBUG_MESSAGE("Found person: " << s.currentPanelId << ";" << count);
    DEBUG_MESSAGE("previous = " << s.previousPanelId);
    DEBUG_MESSAGE("panelId = " << s.currentPanelId);
    std::ostringstream str;
    str << "It is mandatory to sort the data in order to use the panel data "
           "feature."
        << std::endl
        << "Observations for person " << s.currentPanelId
        << " are not contiguous";
    rowError(s, str.str(), err);
    return false;
  }
  return true;
}

// A row read: its intake, its values published, its exclusion and its
// panel id, then the stages of a kept row, which go to its observation.
void qelSample::processRow(ReadingState& s, const qelDataRow& row,
                           qelError*& err) {
  if (!intakeStage(s, row, err)) return;
  publishRow(s, row);
  echoRow(s, row);
  if (!exclusionStage(s, err)) return;
  if (!panelStage(s, err)) return;

  drawStage(s, err);
  if (err != NULL) return;
  attributeStage(s, err);
  if (err != NULL) return;
  availabilityStage(s, err);
  if (err != NULL) return;
  choiceStage(s, err);
  if (err != NULL) return;
  weightStage(s, err);
  if (err != NULL) return;
  if (!chosenAlternativeKept(s, err)) {
    ++s.excluded;
    return;
  }
  if (err != NULL) return;
  groupStage(s, err);
  if (err != NULL) return;
  // A row of weight 0 is never evaluated.
  if (!s.missingCells.empty() && s.obs.weight != 0.0) {
    s.missingCells.noteRow(s.row, s.obs.availability.data(), s.nAlternatives,
                           s.rowNumber - 1, s.missing);
  }
  // The watched columns' cells of every kept row, which tell a code that
  // is a value of a column from one that marks its missing cells.
  if (!s.codeAsNumber.empty() && s.codeAsNumber.noteRow(s.row, s.missing)) {
    noteCodeAsNumber(s);
  }
  rowSubtreeStage(s);
  addObservation(s, err);
  if (err == NULL && !s.ordinal && s.obs.weight != 0.0) {
    noteChoiceSet(s);
  }
}

// One flag per alternative, set once: after the first rows, a row only
// sets its chosen alternative's flag.
void qelSample::noteChoiceSet(ReadingState& s) {
  s.altChosenCounted[s.chosenInternal] = 1;
  if (s.altNeverAvailable == 0) {
    return;
  }
  const qelBoolean* available = s.obs.availability.data();
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    if (available[i] && !s.altAvailableCounted[i]) {
      s.altAvailableCounted[i] = 1;
      --s.altNeverAvailable;
    }
  }
}

void qelSample::publishRow(ReadingState& s, const qelDataRow& row) {
  // The values go into the environment's row buffer, each at the column of
  // its name, mapped once per row source.
  const std::vector<qelString>& headers = *row.first;
  const std::vector<qelReal>& values = *row.second;
  if (row.first != s.source) {
    mapSourceColumns(s, headers);
  }
  const std::vector<qelReal>::size_type nValues = values.size();
  if (s.sameColumns) {
    std::copy(values.begin(), values.end(), s.row);
    return;
  }
  for (std::vector<qelReal>::size_type c = 0; c < nValues; ++c) {
    const unsigned long column = s.columnOfSource[c];
    if (column != qelBadId) {
      s.row[column] = values[c];
    }
  }
  // A source column that the specification's headers lack (rows handed
  // over by a caller) is still published, by name.
  for (std::size_t c : s.namedOnly) {
    qelValueVariables::the()->setValue(headers[c], values[c]);
  }
}

void qelSample::mapSourceColumns(ReadingState& s,
                                 const std::vector<qelString>& headers) {
  // Columns that the new source lacks read as missing, as for every row.
  qelValueVariables* env = qelValueVariables::the();
  std::fill(s.row, s.row + env->getNbrDataColumns(),
            static_cast<qelReal>(s.missing));
  s.columnOfSource.resize(headers.size());
  s.namedOnly.clear();
  s.sameColumns = true;
  for (std::size_t c = 0; c < headers.size(); ++c) {
    s.columnOfSource[c] = env->getColumnIndex(headers[c]);
    if (s.columnOfSource[c] == qelBadId) {
      s.namedOnly.push_back(c);
    }
    if (s.columnOfSource[c] != c) {
      s.sameColumns = false;
    }
  }
  s.source = &headers;
}

void qelSample::attributeStage(ReadingState& s, qelError*& err) {
  if (s.debugRow) {
    DEBUG_MESSAGE("------ Calculated values ------");
  }
  qelObservationData::qelAttributes* attributes = s.obs.attributes.data();
  const qelReal* row = s.row;
  const bool debug = s.debugRow;
  const float missing = s.missing;
  qelBoolean holdsCode = qelFALSE;
  s.numbersOfCode.clear();
  for (ReadingState::UsedAttribute& attr : s.used) {
    qelReal value;
    if (attr.column != qelBadId) {
      // A data column: read from the row buffer, which cannot fail.
      value = row[attr.column];
    } else {
      if (attr.expr == NULL) {
        WARNING("Row in data file: " << s.rowNumber);
        WARNING("Attribute:        " << attr.name);
        err = new qelErrNullPointer("qelArithNode");
        WARNING(err->describe());
        return;
      }
      value = attr.expr->getValue(err);
      if (err != NULL) {
        rowError(s, err, err,
                 failedExpressionText(s, "attribute " + attr.name, attr.expr,
                                      attr.name));
        return;
      }
    }
    if (debug) {
      DEBUG_MESSAGE(expressionText(attr.expr) << "=" << value);
    }
    if (!std::isfinite(value)) {
      nonFiniteRowValue(
          s, value,
          "attribute " + attr.name +
              s.spec->entryPlace(s.spec->getExpressionLine(attr.name)),
          attr.expr, err);
      return;
    }
    attributes[attr.id].value = value;
    // A value of the code is missing where a cell holds the code: always
    // for a column, for an expression where a cell that it reads does.
    const bool code = qelMissingCode::holds(value, missing);
    if (code && (attr.column != qelBadId ||
                 attr.cells.cellOfCode(row, missing) != qelBadId)) {
      ++attr.missingCells;
      holdsCode = qelTRUE;
    } else {
      if (code) s.numbersOfCode.push_back(static_cast<unsigned int>(attr.id));
      const unsigned long count = ++attr.count;
      attr.mean = (count == 1)
                      ? value
                      : attr.mean + (value - attr.mean) /
                                        static_cast<qelReal>(
                                            static_cast<long>(count));
      attr.min = std::min(attr.min, value);
      attr.max = std::max(attr.max, value);
    }
  }
  s.obs.holdsMissingCode = holdsCode;
  // The numbers of the code's value are told apart only where the tests
  // of the observation run; the sample's table takes them with the row
  // (addObservation).
  if (!holdsCode) {
    s.numbersOfCode.clear();
  } else {
    std::sort(s.numbersOfCode.begin(), s.numbersOfCode.end());
  }
}

// Each part is computed as the utilities would compute it, from the
// row's attributes, published for the time of the stage, and silently. A
// part that fails, or that no available alternative of the row reads, is
// left NaN: a utility that reads it computes it itself, with its own
// messages, when it is evaluated, so that a failure is said where the
// likelihood meets it, as it would be without the kept part, and not once
// more per row here.
void qelSample::rowSubtreeStage(ReadingState& s) {
  const qelRowConstantSubtrees& parts = s.spec->getRowConstantSubtrees();
  if (parts.getNbrSlots() == 0) {
    return;
  }
  const unsigned long n = parts.getNbrSubtrees();
  const unsigned long nFactors = parts.getNbrFactors();
  const unsigned long nMoving = parts.getNbrMovingFactors();
  qelObservationData::qelAttributes* attributes = s.obs.attributes.data();
  // The blocks of the factors that move with parameters, filled by the
  // linear utility at each evaluation: NaN, so that no parameter's value
  // matches those of the block.
  for (unsigned long k = 0; k < nMoving; ++k) {
    const unsigned long at = parts.getMovingFactorEntry(k);
    for (unsigned long e = 0; e < parts.getMovingFactorSize(k); ++e) {
      attributes[at + e].value = std::numeric_limits<qelReal>::quiet_NaN();
    }
  }
  if (n == 0 && nFactors == 0) {
    return;
  }
  const qelBoolean* available = s.obs.availability.data();
  qelValueVariables* env = qelValueVariables::the();
  env->setAttributes(&s.obs.attributes);
  const qelMessageSilence silence;
  const unsigned long first = parts.getFirstSlot();
  // The value of `node` (1 for none) times `sign` when an available
  // alternative of the row reads it and it is finite, NaN otherwise. The
  // node is computed, not read from its own entry, which this row has not
  // filled yet.
  auto entry = [&s, available](const std::vector<unsigned long>& readers,
                               const qelArithNode* node, qelReal sign) {
    bool read = false;
    for (unsigned long alt : readers) {
      if (alt >= s.nAlternatives || available[alt]) {
        read = true;
        break;
      }
    }
    qelReal value = std::numeric_limits<qelReal>::quiet_NaN();
    if (read) {
      qelError* err = NULL;
      const qelReal v = (node != NULL) ? node->getValue(err) : 1.0;
      if (err == NULL && std::isfinite(v)) value = sign * v;
      delete err;
    }
    return value;
  };
  for (unsigned long k = 0; k < n; ++k) {
    attributes[first + k].value =
        entry(parts.getAlternatives(k), parts.getSubtree(k), 1.0);
  }
  // The signed factors of the linear terms, after the parts, which they
  // may read.
  for (unsigned long k = 0; k < nFactors; ++k) {
    attributes[first + n + k].value = entry(
        parts.getFactorAlternatives(k), parts.getFactor(k),
        parts.getFactorSign(k));
  }
  env->setAttributes(NULL);
}

void qelSample::availabilityStage(ReadingState& s, qelError*& err) {
  if (!s.alternativesResolved) {
    resolveAlternatives(s, err);
    if (err != NULL) {
      return;
    }
  }
  qelBoolean* available = s.obs.availability.data();
  const qelReal* row = s.row;
  const float missing = s.missing;
  const bool debug = s.debugRow;
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    if (s.ordinal) {
      // The choice of an ordinal logit is an interval: availability does not
      // apply.
      available[i] = qelTRUE;
    } else {
      qelArithNode* expr = s.altAvailability[i];
      const unsigned long column = s.altColumn[i];
      qelReal v = 0.0;
      if (column != qelBadId) {
        // A data column: read from the row buffer, which cannot fail.
        v = row[column];
      } else if (expr == NULL) {
        DEBUG_MESSAGE("Row " << s.rowNumber
                             << ": No availability defined for alt. "
                             << s.altUserIds[i] << ". Assumed not available");
      } else {
        v = expr->getValue(err);
        if (err != NULL) {
          rowError(s, err, err,
                   failedExpressionText(s,
                                        "the availability of alternative " +
                                            std::to_string(s.altUserIds[i]),
                                        expr));
          return;
        }
      }
      if (!std::isfinite(v)) {
        nonFiniteRowValue(s, v,
                          "the availability of alternative " +
                              std::to_string(s.altUserIds[i]),
                          expr, err);
        return;
      }
      // A value of the code is missing where a cell holds it.
      const bool code =
          qelMissingCode::holds(v, missing) &&
          (column != qelBadId || s.altCells[i].cellOfCode(row, missing) !=
                                     qelBadId);
      available[i] = (v != 0.0 && !code) ? qelTRUE : qelFALSE;
      if (debug && expr != NULL) {
        DEBUG_MESSAGE("Availability of alt. " << s.altUserIds[i] << " : "
                                              << expressionText(expr) << "="
                                              << v);
      }
    }
    if (available[i]) {
      ++s.altAvailableRows[i];
      ++nbrOfAvailableAlternatives;
    } else {
      s.spec->allAlternativesAlwaysAvailable = qelFALSE;
    }
  }
}

// The value of a row expression that names an alternative or a group: a
// non-negative whole number that is not the missing-data value. False,
// with the row's error stored, otherwise (also when the expression was
// not obtained or failed).
qelBoolean qelSample::rowIdentifier(ReadingState& s, qelArithNode* expr,
                                    qelExpressionCells& cells,
                                    const char* what,
                                    const char* missingWhat,
                                    unsigned long& id, qelError*& err,
                                    bool namesAlternative) {
  if (err != NULL) {
    rowError(s, err, err);
    return qelFALSE;
  }
  qelReal v = expr->getValue(err);
  if (err != NULL) {
    rowError(s, err, err, failedExpressionText(s, missingWhat, expr));
    return qelFALSE;
  }
  // The code first, whatever number it is (-999.9 is no id either).
  qelString cell;
  if (missingInRow(s, cells, expr, v, &cell)) {
    std::ostringstream str;
    str << missingWhat << " is defined by the missing data value: "
        << qelMissingCode::text() << cell << currentFileNote();
    rowError(s, str.str(), err);
    return qelFALSE;
  }
  if (!toIdentifier(v, id)) {
    std::ostringstream str;
    str << what << " " << v << columnNote(expr)
        << " is not a non-negative number";
    // A value too large for an id is refused as not non-negative: say what
    // the ids are.
    if (namesAlternative) {
      str << ": it is the id of no alternative (the ids are "
          << alternativeIdsText() << ")";
    }
    rowError(s, str.str(), err);
    return qelFALSE;
  }
  // An alternative or a group is a whole number: 1.9 is no alternative 1.
  if (static_cast<qelReal>(id) != v) {
    std::ostringstream str;
    str << what << " " << v << columnNote(expr) << " is not a whole number";
    rowError(s, str.str(), err);
    return qelFALSE;
  }
  return qelTRUE;
}

bool qelSample::missingInRow(ReadingState& s, qelExpressionCells& cells,
                             const qelArithNode* expr, qelReal value,
                             qelString* note) {
  if (!qelMissingCode::holds(value, s.missing)) return false;
  if (cells.of() != expr) cells = qelExpressionCells(expr);
  const unsigned long c = cells.cellOfCode(s.row, s.missing);
  if (c == qelBadId) return false;
  const std::vector<qelString> headers = s.spec->getHeaders();
  if (c < headers.size()) {
    // A caller's table has no column numbers: its column's name says. A
    // file that lacks the column has its own note (currentFileNote).
    *note = columnNoteOf(headers[c]);
    if (note->empty() && rowLocation().empty()) {
      *note = " in column " + headers[c];
    }
  }
  return true;
}

void qelSample::choiceStage(ReadingState& s, qelError*& err) {
  qelArithNode* expr = s.choiceExpr;
  if (err == NULL && expr == NULL) {
    err = new qelErrMiscError("Choice is not defined properly");
  }
  unsigned long choice = 0;
  if (!rowIdentifier(s, expr, s.choiceCells, "The chosen alternative",
                     "Choice", choice, err, !s.ordinal)) {
    return;
  }
  s.obs.choice = choice;
  if (s.debugRow) {
    DEBUG_MESSAGE("[Choice] " << expressionText(expr) << "=" << choice);
  }
}

void qelSample::weightStage(ReadingState& s, qelError*& err) {
  qelArithNode* weightExpr = s.weightExpr;
  if (weightExpr != NULL) {
    qelReal w = weightExpr->getValue(err);
    if (err != NULL) {
      rowError(s, err, err,
               failedExpressionText(s, "the weight", weightExpr));
      return;
    }
    if (!std::isfinite(w)) {
      nonFiniteRowValue(s, w, "the weight", weightExpr, err);
      return;
    }
    qelString cell;
    if (missingInRow(s, s.weightCells, weightExpr, w, &cell)) {
      std::ostringstream str;
      str << "Weight is defined by the missing data value: "
          << qelMissingCode::text() << cell << currentFileNote();
      rowError(s, str.str(), err);
      return;
    }
    s.obs.weight = w;
    totalWeight += w;
    squaredWeights += w * w;
    weightsRead = qelTRUE;
    if (s.debugRow) {
      DEBUG_MESSAGE("[Weight]: " << expressionText(weightExpr) << "=" << w);
    }
    if (!(w > 0.0)) {
      s.statistics << "WARNING (row " << s.rowNumber
                   << "): Weight is not strictly positive: " << w
                   << std::endl;
      if (w == 0.0) {
        // The observation is kept and counted in the statistics; its
        // weight makes it add nothing to the likelihood. The warning's text
        // is fixed, the weight written right after it ("...positive0");
        // the hint after the place says what the figure is.
        WARNING("(row " << s.rowNumber << "): Weight is not strictly positive"
                        << w << rowLocation()
                        << ": the weight of this row is 0; the observation "
                           "is kept and adds nothing to the likelihood");
      } else {
        // A negative weight would make the likelihood unbounded above.
        std::ostringstream str;
        str << "Weight is not strictly positive: " << w;
        rowError(s, str.str() +
                        ": a weight must be positive, or 0 for a row that "
                        "adds nothing to the likelihood",
                 err);
        return;
      }
    }
  }
  qelArithNode* lastExpr = s.aggLastExpr;
  if (lastExpr != NULL) {
    qelReal v = lastExpr->getValue(err);
    if (err != NULL) {
      rowError(s, err, err,
               failedExpressionText(s, "the aggregate-last flag", lastExpr));
      return;
    }
    if (!std::isfinite(v)) {
      nonFiniteRowValue(s, v, "the aggregate-last flag", lastExpr, err);
      return;
    }
    s.obs.isLast = (v == 0.0) ? qelFALSE : qelTRUE;
    if (s.debugRow) {
      DEBUG_MESSAGE("[AggregateLast]: " << expressionText(lastExpr) << "="
                                        << v);
    }
  }
  qelArithNode* aggWeightExpr = s.aggWeightExpr;
  if (aggWeightExpr != NULL) {
    qelReal v = aggWeightExpr->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, failedExpressionText(s, "the aggregate weight",
                                                 aggWeightExpr));
      return;
    }
    if (!std::isfinite(v)) {
      nonFiniteRowValue(s, v, "the aggregate weight", aggWeightExpr, err);
      return;
    }
    s.obs.aggWeight = v;
    if (v == 0.0) {
      std::ostringstream str;
      str << "Aggregate weight is zero on row " << s.rowNumber;
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
    qelString cell;
    if (missingInRow(s, s.aggWeightCells, aggWeightExpr, v, &cell)) {
      std::ostringstream str;
      str << "Aggregate weight is defined by the missing data value: "
          << qelMissingCode::text() << cell << currentFileNote();
      rowError(s, str.str(), err);
      return;
    }
    if (s.debugRow) {
      DEBUG_MESSAGE("[AggregateWeight]: " << expressionText(aggWeightExpr)
                                          << "=" << v);
    }
  }
}

qelBoolean qelSample::chosenAlternativeKept(ReadingState& s, qelError*& err) {
  if (s.ordinal) {
    return qelTRUE;
  }
  unsigned long internal = s.spec->getAltInternalId(s.obs.choice, err);
  if (err != NULL) {
    s.statistics << "WARNING (row " << s.rowNumber << ") " << err->describe()
                 << std::endl;
    delete err;
    err = NULL;
    s.unknownChoice.note(s.rowNumber - 1);
    return qelFALSE;
  }
  if (internal >= s.obs.availability.size() ||
      !s.obs.availability[internal]) {
    DEBUG_MESSAGE("(row " << s.rowNumber << "). Chosen alt. " << s.obs.choice
                          << " not available. ");
    s.statistics << "WARNING (row " << s.rowNumber << "). Chosen alt. "
                 << s.obs.choice << " not available. "
                 << "Obs. excluded." << std::endl;
    s.unavailableChoice.note(s.rowNumber - 1);
    return qelFALSE;
  }
  s.chosenInternal = internal;
  return qelTRUE;
}

void qelSample::groupStage(ReadingState& s, qelError*& err) {
  qelArithNode* expr = s.groupExpr;
  if (err == NULL && expr == NULL) {
    err = new qelErrNullPointer("qelArithNode");
  }
  unsigned long group = 0;
  if (!rowIdentifier(s, expr, s.groupCells, "The group", "Group", group,
                     err)) {
    return;
  }
  // Every group of the data needs its scale parameter: checked once per
  // group, so that the likelihood never meets a group without one.
  if (group != s.countedGroup && s.groupsWithScale.count(group) == 0) {
    s.spec->getScale(group, err);
    if (err != NULL) {
      delete err;
      std::ostringstream str;
      str << "Group " << group << " of the data has no scale parameter";
      rowError(s, str.str(), err);
      return;
    }
    s.groupsWithScale.insert(group);
  }
  s.obs.group = group;
  if (s.debugRow) {
    DEBUG_MESSAGE("[Group] " << expressionText(expr) << "=" << group);
  }
  s.obs.id = s.rowNumber - 1;
  const unsigned long choice = s.obs.choice;
  std::pair<unsigned long*, qelCompensatedSum*> chosen(NULL, NULL);
  if (choice < ReadingState::choiceCacheSize) {
    if (s.choiceCounters.size() <= choice) {
      s.choiceCounters.resize(choice + 1, chosen);
    }
    chosen = s.choiceCounters[choice];
  }
  if (chosen.first == NULL) {
    chosen.first = &nbrOfTimesChosen[choice];
    chosen.second = &weightedNbrOfTimesChosen[choice];
    if (choice < ReadingState::choiceCacheSize) {
      s.choiceCounters[choice] = chosen;
    }
  }
  if (group != s.countedGroup) {
    s.groupCount = &groupMembership[static_cast<long>(group)];
    s.groupWeight = &weightedGroupMembership[static_cast<long>(group)];
    s.countedGroup = group;
  }
  ++*chosen.first;
  ++*s.groupCount;
  chosen.second->add(s.obs.weight);
  *s.groupWeight += s.obs.weight;
}

qelString qelSample::alternativeIdsText() const {
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> ids;
  for (unsigned long j = 0; j < spec->getNbrAlternatives(); ++j) {
    qelError* e = NULL;
    const unsigned long id = spec->getAltId(j, e);
    if (e != NULL) {
      delete e;
      continue;
    }
    ids.push_back(std::to_string(id));
  }
  std::sort(ids.begin(), ids.end(), [](const qelString& a, const qelString& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return joinNames(ids);
}
