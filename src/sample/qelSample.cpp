#include "qelSample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "qelAbsTime.h"
#include "qelArithAttribute.h"
#include "qelArithNode.h"
#include "qelArithVariable.h"
#include "qelArrayIterator.h"
#include "qelAvailableMemory.h"
#include "qelBetaLikeParameter.h"
#include "qelDataFile.h"
#include "qelDataMemory.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelFileIterator.h"
#include "qelFileNames.h"
#include "qelLineReader.h"
#include "qelMessageSilence.h"
#include "qelModelSpec.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelRandomNumberGenerator.h"
#include "qelSequenceIterator.h"
#include "qelSeededUniform.h"
#include "qelStringUtils.h"
#include "qelUtilityMissingCells.h"
#include "qelValueVariables.h"

// Working state of one reading of the data (processData).
struct qelSample::ReadingState {
  qelModelSpec* spec = NULL;
  qelRandomNumberGenerator* normalGen = NULL;
  qelRandomNumberGenerator* rectangularGen = NULL;
  qelString dataName;
  unsigned long rowNumber = 1;
  unsigned long memoryTotal = 0;
  unsigned long excluded = 0;
  unsigned long previousPanelId = qelBadId;
  unsigned long currentPanelId = qelBadId;
  qelBoolean debugRow = qelFALSE;
  long displayStep = 0;
  long debugFirst = 0;
  long debugLast = 0;
  float missing = 0.0f;
  std::ofstream statistics;
  qelString statisticsName;
  std::ofstream actualSample;
  qelBoolean actualSampleOn = qelFALSE;
  std::ostringstream lineText;
  // The panel draws of every person met (shared with the person's
  // individual and observations), and the SNP values of the person's first
  // row, used when the SNP base attribute is a panel attribute.
  std::map<unsigned long, std::shared_ptr<qelPanelDraws> > personDraws;
  std::map<unsigned long, std::vector<qelReal> > personSnp;
  std::unique_ptr<qelUniform> massSource;
  unsigned long nDrawAttributes = 0;
  unsigned long nDraws = 0;
  // Per draw attribute, read once from the specification.
  std::vector<qelBoolean> drawPanel;
  std::vector<qelReal> drawMass;
  std::vector<qelDistribType> drawDistribution;
  std::vector<unsigned short> snpOrders;
  std::shared_ptr<const qelDrawLayout> layout;
  // Bytes that the reading may take: nine tenths of the memory available
  // when it starts (qelAvailableMemory).
  qelReal memoryLimit = 0.0;
  qelReal residentBytes = 0.0;
  unsigned short nSnp = 0;
  unsigned long nAlternatives = 0;
  unsigned long nAttributes = 0;
  qelBoolean aggregate = qelFALSE;
  qelBoolean ordinal = qelFALSE;
  unsigned long snpAttribute = qelBadId;
  qelObservationData obs;
  qelAggregateObservationData agg;
  unsigned long aggFirstRow = 0;
  qelString aggFirstLocation;
  // The row of the first member of non-zero weight of the aggregate
  // observation under construction (0: none yet), and its place when it is
  // not the first member.
  unsigned long aggWeightRow = 0;
  qelString aggWeightLocation;
  qelIndividualData ind;
  // The memory store, which keeps the rows of a cross-section as bare
  // records; NULL for a store on file.
  qelDataMemory* memoryStore = NULL;
  // The used attributes, looked up once: name, id and expression.
  // `column` is the row buffer column of an expression that only reads a
  // data column (see dataColumnOf), qelBadId for any other. The number,
  // mean, minimum and maximum of each one's non-missing values are gathered
  // beside it and handed to the sample's statistics when the rows end.
  // `watched`: a generalized utility reads it (missingCells).
  struct UsedAttribute {
    qelString name;
    unsigned long id;
    qelArithNode* expr;
    unsigned long column;
    unsigned long count;
    qelReal mean;
    qelReal min;
    qelReal max;
    bool watched;
  };
  std::vector<UsedAttribute> used;
  // Per alternative (internal order): user id, availability expression, its
  // row buffer column as above, and the number of rows where it was
  // available (added to the statistics when the reading ends).
  qelBoolean alternativesResolved = qelFALSE;
  std::vector<unsigned long> altUserIds;
  std::vector<qelArithNode*> altAvailability;
  std::vector<unsigned long> altColumn;
  std::vector<unsigned long> altAvailableRows;
  // The environment's row buffer (one value per data column of the
  // specification) and, for the row source met last, the buffer column of
  // each of its columns.
  qelReal* row = NULL;
  const std::vector<qelString>* source = NULL;
  std::vector<unsigned long> columnOfSource;
  std::vector<std::size_t> namedOnly;
  // True when the source's columns are the buffer's first ones, in order.
  bool sameColumns = false;
  std::set<unsigned long> personsSeen;
  std::set<unsigned long> groupsWithScale;
  // The statistics' counters of the group of the previous row and of the
  // chosen alternatives met, by user id below choiceCacheSize (entries of
  // a map stay where they are), so that most rows look nothing up.
  static const unsigned long choiceCacheSize = 1024;
  unsigned long countedGroup = qelBadId;
  long* groupCount = NULL;
  qelReal* groupWeight = NULL;
  std::vector<std::pair<unsigned long*, qelCompensatedSum*> > choiceCounters;
  // The count of observations of the person of the previous bare record.
  unsigned long* personCount = NULL;
  qelAbsTime startTime;
  // The rows left out for a chosen alternative that is unknown or not
  // available: their number and the ids of the first ones.
  struct DroppedRows {
    unsigned long count = 0;
    std::vector<unsigned long> first;
    void note(unsigned long rowId) {
      if (count++ < 5) first.push_back(rowId);
    }
  };
  DroppedRows unknownChoice;
  DroppedRows unavailableChoice;
  // The cells of the missing-value code that the generalized utilities
  // read, set up with the attributes; whether the row being read holds
  // the code in one of them, so that most rows look no further.
  qelUtilityMissingCells missingCells;
  bool watchedCellMissing = false;
  // The aggregate weights of the aggregate observation under construction,
  // summed over its members of non-zero weight (the others are left out
  // of it), and the aggregate observations whose weights do not sum to 1:
  // their number, the first one's first and last rows (ids) and its sum.
  struct AggregateShares {
    qelReal sum = 0.0;
    unsigned long members = 0;
    unsigned long count = 0;
    unsigned long firstRow = 0;
    unsigned long lastRow = 0;
    qelReal firstSum = 0.0;
    // The weights pass through the data and the expression as doubles: a
    // sum within this distance of 1 is 1 (1/3 + 1/3 + 1/3 is).
    static constexpr qelReal tolerance = 1e-6;
    void add(qelReal share) {
      sum += share;
      ++members;
    }
    void close(unsigned long first, unsigned long last) {
      if (members > 0 && std::fabs(sum - 1.0) > tolerance && count++ == 0) {
        firstRow = first;
        lastRow = last;
        firstSum = sum;
      }
      sum = 0.0;
      members = 0;
    }
  };
  AggregateShares shares;
};

namespace {

// The end of the messages about draws that the memory cannot hold: the
// bytes needed (`what` tells for what, empty for the sample), the bytes
// available and the remedy.
void writeShortfall(std::ostream& str, qelReal need, const char* what,
                    qelReal limit) {
  str << std::fixed << std::setprecision(0) << need << " bytes" << what
      << ", more than the " << limit
      << " bytes of memory available. Reduce the number of draws";
}

// A value is missing when, rounded to single precision, it equals the
// missing-value code.
qelBoolean isMissing(qelReal x, float missing) {
  return (static_cast<float>(x) == missing) ? qelTRUE : qelFALSE;
}

// The value of a data expression that must be an identifier (panel id,
// group, chosen alternative): finite, non-negative and representable, then
// truncated toward zero. False otherwise.
qelBoolean toIdentifier(qelReal x, unsigned long& id) {
  if (!std::isfinite(x) || x < 0.0 || x >= 9007199254740992.0) {
    return qelFALSE;
  }
  id = static_cast<unsigned long>(x);
  return qelTRUE;
}

// The row buffer column that `expr` reads when it is a leaf naming a data
// column and bound to no named expression; qelBadId otherwise. While the
// data are read no attribute or parameter vector is published, so such a
// leaf's value is that of its column in the row buffer.
unsigned long dataColumnOf(const qelArithNode* expr) {
  if (expr == NULL) {
    return qelBadId;
  }
  const qelArithNode* linked = expr;
  if (expr->getOperatorType() == qelArithNode::ATTRIBUTE_OP) {
    const qelArithAttribute* a = dynamic_cast<const qelArithAttribute*>(expr);
    linked = (a != NULL) ? a->getLinkedExpression() : expr;
  } else if (expr->getOperatorType() == qelArithNode::VARIABLE_OP) {
    const qelArithVariable* v = dynamic_cast<const qelArithVariable*>(expr);
    linked = (v != NULL) ? v->getLinkedExpression() : expr;
  }
  if (linked != NULL) {
    return qelBadId;
  }
  return qelValueVariables::the()->getColumnIndex(expr->getOperatorName());
}

qelString expressionText(const qelArithNode* node) {
  std::ostringstream str;
  str << *node;
  return str.str();
}

}  // namespace

qelSample::qelSample()
    : dataStorage(NULL),
      storedOnFile(qelFALSE),
      nbrOfDataRows(0),
      totalWeight(0.0),
      nbrOfObservations(0),
      nbrOfAggregateObservations(0),
      panelData(qelFALSE),
      nbrOfAvailableAlternatives(0),
      levelsComputed(qelFALSE),
      externalData(NULL),
      externalRows(0),
      externalColumns(0) {
  if (qelParameters::the()->getgevStoreDataOnFile() != 0) {
    DEBUG_MESSAGE("Store data on file");
    dataStorage = new qelDataFile();
    storedOnFile = qelTRUE;
  } else {
    DEBUG_MESSAGE("DO NOT store data on file");
    dataStorage = new qelDataMemory();
  }
}

qelSample::~qelSample() {
  delete dataStorage;
  dataStorage = NULL;
}

// ---- reading entry ----

qelFileIterator* qelSample::createFileIterator(
    qelString fileName, unsigned long valuesPerRow,
    std::vector<qelString>* headers) {
  return new qelFileIterator(fileName, valuesPerRow, headers);
}

void qelSample::externalDataStructure(float** data, unsigned long rows,
                                      unsigned int columns) {
  externalData = data;
  externalRows = rows;
  externalColumns = columns;
}

void qelSample::readDataFile(qelRandomNumberGenerator* normalGenerator,
                             qelRandomNumberGenerator* rectangularGenerator,
                             qelError*& err) {
  if (externalData != NULL) {
    GENERAL_MESSAGE("Read data from external data structure...");
    std::vector<qelString> headers = qelModelSpec::the()->getHeaders();
    qelArrayIterator table(externalData, externalRows, externalColumns,
                           &headers);
    processData(normalGenerator, rectangularGenerator, &table,
                " data strcuture ", err);
    if (err != NULL) {
      WARNING(err->describe());
    }
    return;
  }
  std::vector<std::unique_ptr<qelFileIterator> > files;
  qelSequenceIterator<qelDataRow> chain(NULL);
  unsigned short n = qelFileNames::the()->getNbrSampleFiles();
  for (unsigned short i = 0; i < n; ++i) {
    qelString name = qelFileNames::the()->getSamFile(i, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    GENERAL_MESSAGE("Opening file " << name);
    std::vector<qelString>* headers = qelModelSpec::the()->getHeaders(i);
    if (headers == NULL) {
      err = new qelErrMiscError("No column names for data file " + name);
      WARNING(err->describe());
      return;
    }
    unsigned long perRow = qelModelSpec::the()->getNbrDataPerRow(i);
    files.emplace_back(createFileIterator(name, perRow, headers));
    if (!files.back()) {
      err = new qelErrNullPointer("qelIterator<vector<qelReal>* >");
      WARNING(err->describe());
      return;
    }
    chain.addIterator(files.back().get());
  }
  activeFileSources.clear();
  for (std::unique_ptr<qelFileIterator>& f : files) {
    activeFileSources.push_back(f.get());
  }
  processData(normalGenerator, rectangularGenerator, &chain, " file", err);
  activeFileSources.clear();
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelSample::checkFileSources(qelError*& err) {
  for (qelFileIterator* f : activeFileSources) {
    qelError* e = f->takeError();
    if (e != NULL) {
      err = e;
      WARNING(err->describe());
      return;
    }
  }
}

void qelSample::checkStorage(qelError*& err) {
  qelError* e = dataStorage->takeStorageError();
  if (e != NULL) {
    err = e;
    WARNING(err->describe());
  }
}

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
  const qelString name = expr->getOperatorName();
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

// ---- the row loop ----

void qelSample::processData(qelRandomNumberGenerator* normalGenerator,
                            qelRandomNumberGenerator* rectangularGenerator,
                            qelIterator<qelDataRow>* rows, qelString dataName,
                            qelError*& err) {
  DEBUG_MESSAGE("PROCESS DATA");
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  ReadingState s;
  s.normalGen = normalGenerator;
  s.rectangularGen = rectangularGenerator;
  s.dataName = dataName;
  if (rows == NULL) {
    err = new qelErrNullPointer("qelIterator<vector<qelReal>* >");
    WARNING(err->describe());
    return;
  }
  setupReading(s, rows, err);
  if (err != NULL) {
    return;
  }
  rows->first();
  checkFileSources(err);
  while (err == NULL && !rows->isDone()) {
    processRow(s, rows->currentItem(), err);
    if (err != NULL) {
      break;
    }
    rows->next();
    checkFileSources(err);
  }
  for (const ReadingState::UsedAttribute& attr : s.used) {
    if (attr.count > 0) {
      attributeCounts[attr.id] = attr.count;
      attributeMeans[attr.id] = attr.mean;
      attributeMins[attr.id] = attr.min;
      attributeMaxs[attr.id] = attr.max;
    }
  }
  // Only the alternatives available at some row have a count.
  for (std::size_t i = 0; i < s.altAvailableRows.size(); ++i) {
    if (s.altAvailableRows[i] > 0) {
      nbrOfTimesAvailable[s.altUserIds[i]] += s.altAvailableRows[i];
    }
  }
  if (s.actualSample.is_open()) {
    qelCloseOutputFile(s.actualSample,
                       qelParameters::the()->getgevOutputActualSample(),
                       err);
  }
  if (err != NULL) {
    return;
  }
  finishReading(s, err);
}

void qelSample::setupReading(ReadingState& s, qelIterator<qelDataRow>* rows,
                             qelError*& err) {
  s.spec = qelModelSpec::the();
  qelParameters* settings = qelParameters::the();
  qelModelSpec* spec = s.spec;
  // The rows are published as data columns: the expressions' leaves read
  // them by column, never through the observations' attribute vectors.
  qelValueVariables* env = qelValueVariables::the();
  env->clearPublishedVectors();
  env->setDataColumns(spec->getHeaders(), settings->getgevMissingValue());
  s.row = env->getDataRow();
  s.source = NULL;
  s.nDrawAttributes = spec->getNbrDrawAttributesPerObservation();
  s.nDraws = (s.nDrawAttributes > 0) ? spec->getNumberOfDraws() : 0;
  if (spec->isMixedLogit() && s.nDraws > 0 &&
      (s.normalGen == NULL || s.rectangularGen == NULL)) {
    err = new qelErrNullPointer("qelRandomNumberGenerator");
    WARNING(err->describe());
    return;
  }
  setupDraws(s, err);
  if (err == NULL) {
    checkSampleMemory(s, rows, err);
  }
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  rowRuns.clear();
  lastRowRead = 0;
  lastRunSource = NULL;
  const unsigned long nUsed = spec->getNbrUsedAttributes();
  levelOfMagnitude.assign(nUsed, 1.0);
  levelsComputed = qelFALSE;
  levelProblem.clear();
  attributeNames.clear();
  attributeCounts.assign(nUsed, 0);
  attributeMeans.assign(nUsed, 0.0);
  attributeMins.assign(nUsed, 0.0);
  attributeMaxs.assign(nUsed, 0.0);
  nbrOfTimesChosen.clear();
  nbrOfTimesAvailable.clear();
  weightedNbrOfTimesChosen.clear();
  groupMembership.clear();
  weightedGroupMembership.clear();
  totalWeight = 0.0;

  s.statisticsName = qelFileNames::the()->getStaFile(err);
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  s.statistics.open(s.statisticsName.c_str(), std::ios::out | std::ios::trunc);
  if (!s.statistics) {
    err = new qelErrMiscError("Cannot open the statistics file " +
                              s.statisticsName);
    WARNING(err->describe());
    return;
  }
  s.startTime.setTimeOfDay();
  s.statistics << "++++++++ " << s.startTime.getTimeString(qelTsfFULL)
               << " ++++++++" << std::endl;

  if (settings->getgevGenerateActualSample() != 0) {
    qelString name = settings->getgevOutputActualSample();
    s.actualSample.open(name.c_str(), std::ios::out | std::ios::trunc);
    if (!s.actualSample) {
      err = new qelErrMiscError("Cannot open the file " + name);
      WARNING(err->describe());
      return;
    }
    s.actualSampleOn = qelTRUE;
    WARNING("HEADERS ARE NOT COPIED. MUST BE FIXED");
  }
  s.displayStep = settings->getgevDataFileDisplayStep();
  s.debugFirst = settings->getgevDebugDataFirstRow();
  s.debugLast = settings->getgevDebugDataLastRow();
  s.missing = settings->getgevMissingValue();
  // Every reading restarts the process-wide generator behind the
  // pseudo-random draws at the seed; the mass-at-zero flags have a
  // generator of their own, so that draws read back from a dump get the
  // same flags.
  const unsigned long seed = static_cast<unsigned long>(settings->getgevSeed());
  std::srand(static_cast<unsigned int>(seed));
  s.massSource.reset(new qelSeededUniform(seed));

  s.nAlternatives = spec->getNbrAlternatives();
  s.nAttributes = spec->getNbrAttributeSlots();
  s.obs = qelObservationData(s.nAlternatives, s.nAttributes, s.layout);
  s.ind.drawLayout = s.layout;
  s.memoryStore = dynamic_cast<qelDataMemory*>(dataStorage);
  s.aggregate = spec->isAggregateObserved();
  s.ordinal = spec->isOL();
  setupAttributes(s, err);
}

void qelSample::setupDraws(ReadingState& s, qelError*& err) {
  qelModelSpec* spec = s.spec;
  s.nSnp = spec->numberOfSnpTerms();
  qelBoolean found = qelFALSE;
  unsigned long snp = spec->getIdSnpAttribute(&found);
  s.snpAttribute = found ? snp : qelBadId;
  DEBUG_MESSAGE("Index of SNP attribute: " << s.snpAttribute);
  // A tenth is left for what the data and the allocator need beside.
  s.memoryLimit = 0.9 * qelAvailableMemory();
  if (s.nDraws == 0) {
    s.layout = std::make_shared<const qelDrawLayout>();
    return;
  }
  const unsigned long k = s.nDrawAttributes;
  s.drawPanel.assign(k, qelFALSE);
  s.drawMass.assign(k, 0.0);
  s.drawDistribution.assign(k, NORMAL_DIST);
  qelBoolean anyMass = qelFALSE;
  for (unsigned long i = 0; i < k; ++i) {
    s.drawPanel[i] = spec->isDrawPanel(i, err);
    if (err != NULL) return;
    s.drawMass[i] = spec->getMassAtZero(i, err);
    if (err != NULL) return;
    s.drawDistribution[i] = spec->getDistributionOfDraw(i, err);
    if (err != NULL) return;
    if (s.drawDistribution[i] != NORMAL_DIST &&
        s.drawDistribution[i] != UNIF_DIST) {
      std::ostringstream str;
      str << "Unknown distribution for draw number " << i;
      err = new qelErrMiscError(str.str());
      return;
    }
    if (s.drawMass[i] > 0.0) {
      anyMass = qelTRUE;
    }
  }
  s.snpOrders.assign(s.nSnp, 0);
  for (unsigned short t = 0; t < s.nSnp; ++t) {
    s.snpOrders[t] = spec->orderOfSnpTerm(t, err);
    if (err != NULL) return;
  }
  s.layout = std::make_shared<const qelDrawLayout>(s.nDraws, s.drawPanel,
                                                   anyMass, s.nSnp);
  // Nothing is allocated for the draws before they are known to fit.
  const qelReal need = s.layout->observationBytes() +
                       s.layout->individualBytes();
  // The reader's own record (with a panel block of its own until the first
  // row) and the copy of it in the individual being filled come on top of
  // the stored sample.
  s.residentBytes =
      2.0 * s.layout->observationBytes() + s.layout->individualBytes();
  if (!(need + s.residentBytes <= s.memoryLimit)) {
    std::ostringstream str;
    str << s.nDraws << " draws of " << k << " random coefficients need ";
    writeShortfall(str, need + s.residentBytes, " to read one observation",
                   s.memoryLimit);
    err = new qelErrMiscError(str.str());
  }
}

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

// The used attributes with their expressions, in byte order of their
// names, so that no row looks anything up by name.
void qelSample::setupAttributes(ReadingState& s, qelError*& err) {
  std::unique_ptr<qelIterator<std::pair<qelString, unsigned long> > > names(
      s.spec->createUsedAttributeNamesIterator());
  if (!names) {
    return;
  }
  for (names->first(); !names->isDone(); names->next()) {
    std::pair<qelString, unsigned long> attr = names->currentItem();
    if (attr.second >= s.obs.attributes.size()) {
      std::ostringstream str;
      str << "Attribute " << attr.first << " has the id " << attr.second
          << ", but only " << s.obs.attributes.size()
          << " attributes are used";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
    qelArithNode* expr = s.spec->getVariableExpr(attr.first, err);
    if (err != NULL) {
      WARNING("Attribute:        " << attr.first);
      WARNING(err->describe());
      return;
    }
    if (expr == NULL) {
      // Neither a data column nor a named expression (a misspelt column in
      // the header or in the model): nothing could give it a value.
      err = new qelErrMiscError(
          "Attribute " + attr.first +
          " undefined: it is neither a column of the data in " +
          dataSourcesText() + " nor an expression of the model file");
      WARNING(err->describe());
      return;
    }
    s.used.push_back(ReadingState::UsedAttribute{
        attr.first, attr.second, expr, dataColumnOf(expr), 0, 0.0,
        std::numeric_limits<qelReal>::infinity(),
        -std::numeric_limits<qelReal>::infinity(), false});
    attributeNames.push_back(attr);
  }
  watchUtilityCells(s);
}

void qelSample::processRow(ReadingState& s, const qelDataRow& row,
                           qelError*& err) {
  qelModelSpec* spec = s.spec;
  // Intake.
  if (row.first == NULL) {
    rowError(s, new qelErrNullPointer("vector<qelString>"), err);
    return;
  }
  if (row.second == NULL) {
    rowError(s, new qelErrNullPointer("vector<qelReal>"), err);
    return;
  }
  const std::vector<qelString>& headers = *row.first;
  const std::vector<qelReal>& values = *row.second;
  if (values.empty()) {
    std::ostringstream str;
    str << "Row " << s.rowNumber << " is empty";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  if (values.size() != headers.size()) {
    rowError(s, "Incompatibility between row size and nhumber of headers", err);
    return;
  }
  ++s.rowNumber;
  noteRowPlace(s.rowNumber - 1);
  s.debugRow = (s.debugFirst <= static_cast<long>(s.rowNumber) &&
                static_cast<long>(s.rowNumber) <= s.debugLast)
                   ? qelTRUE
                   : qelFALSE;
  if (s.displayStep > 0 &&
      s.rowNumber % static_cast<unsigned long>(s.displayStep) == 0) {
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
  if (s.debugRow) {
    DEBUG_MESSAGE("******************************");
    DEBUG_MESSAGE("Details on row " << s.rowNumber);
    DEBUG_MESSAGE("******************************");
  }
  ++nbrOfDataRows;

  publishRow(s, row);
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

  // Exclusion.
  qelArithNode* exclude = spec->getExcludeExpr(err);
  if (err != NULL) {
    rowError(s, err, err);
    return;
  }
  qelBoolean excluded = qelFALSE;
  if (exclude != NULL) {
    qelReal v = exclude->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, "the exclusion");
      return;
    }
    // A row is never dropped on a value that is not a number.
    if (!std::isfinite(v)) {
      nonFiniteRowValue(s, v, "the exclusion", exclude, err);
      return;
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
    return;
  }

  // Panel id.
  qelArithNode* panel = spec->getPanelExpr(err);
  if (err != NULL) {
    rowError(s, err, err);
    return;
  }
  if (panel != NULL) {
    panelData = qelTRUE;
    qelReal v = panel->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, "the panel id");
      return;
    }
    // Panel ids are kept whole: a value that is not a non-negative integer
    // would merge or split persons silently.
    unsigned long id = 0;
    if (!toIdentifier(v, id) || static_cast<qelReal>(id) != v) {
      std::ostringstream str;
      str << "The panel id " << v << " is not a non-negative integer";
      rowError(s, str.str(), err);
      return;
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
    return;
  }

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
  if (s.watchedCellMissing && s.obs.weight != 0.0) {
    s.missingCells.noteRow(s.obs.attributes.data(), s.obs.availability.data(),
                           s.nAlternatives, s.rowNumber - 1, s.missing);
  }
  rowSubtreeStage(s);
  addObservation(s, err);
}

void qelSample::drawStage(ReadingState& s, qelError*& err) {
  if (s.nDraws == 0 || s.nDrawAttributes == 0) {
    return;
  }
  qelObservationData& obs = s.obs;
  const qelDrawLayout& layout = *s.layout;
  const unsigned long ownWidth = layout.getObservationWidth();
  const unsigned long panelWidth = layout.getIndividualWidth();
  std::map<unsigned long, std::shared_ptr<qelPanelDraws> >::iterator person =
      s.personDraws.find(s.currentPanelId);
  const qelBoolean known =
      (person != s.personDraws.end()) ? qelTRUE : qelFALSE;
  if (!known) {
    // The draws of a new person are made at its first row and serve its
    // later rows.
    checkMemory(s, layout.individualBytes(), err);
    if (err != NULL) {
      return;
    }
    person = s.personDraws
                 .insert(std::make_pair(s.currentPanelId,
                                        std::make_shared<qelPanelDraws>(layout)))
                 .first;
    s.memoryTotal += static_cast<unsigned long>(layout.individualBytes());
  }
  qelPanelDraws& pDraws = *person->second;
  obs.panelDraws = person->second;
  std::vector<qelReal>* pSnp = NULL;
  if (s.nSnp > 0) {
    std::vector<qelReal>& snp = s.personSnp[s.currentPanelId];
    if (!known) {
      snp.assign(layout.snpValueCount(), 0.0);
    }
    pSnp = &snp;
  }
  const qelBoolean keepFlags = layout.keepsMassAtZero();
  for (unsigned long k = 0; k < s.nDrawAttributes; ++k) {
    const qelBoolean panelDraw = s.drawPanel[k];
    const qelReal mass = s.drawMass[k];
    const unsigned long column = layout.getColumn(k);
    const qelBoolean snpBase = (k == s.snpAttribute) ? qelTRUE : qelFALSE;
    if (panelDraw && known) {
      if (snpBase && pSnp != NULL) {
        std::copy(pSnp->begin(), pSnp->end(),
                  obs.unifDrawsForSnpPolynomial.begin());
      }
      continue;
    }
    qelRandomNumberGenerator* generator =
        (s.drawDistribution[k] == NORMAL_DIST) ? s.normalGen
                                               : s.rectangularGen;
    for (unsigned long r = 0; r < s.nDraws; ++r) {
      qelReal d = generator->getNextValue(k, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      qelReal u = 0.0;
      if (snpBase) {
        u = generator->getZeroOneDraw(err);
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
      }
      qelBoolean atZero = qelFALSE;
      if (mass > 0.0) {
        qelReal v = s.massSource->getUniform(err);
        if (err != NULL) {
          WARNING(err->describe());
          return;
        }
        atZero = (v <= mass) ? qelTRUE : qelFALSE;
      }
      if (panelDraw) {
        pDraws.values[r * panelWidth + column] = d;
        if (keepFlags) {
          pDraws.massAtZero[r * panelWidth + column] = atZero;
        }
      } else {
        obs.draws[r * ownWidth + column] = d;
        if (keepFlags) {
          obs.massAtZero[r * ownWidth + column] = atZero;
        }
      }
      if (snpBase) {
        for (unsigned short t = 0; t < s.nSnp; ++t) {
          qelReal p = snpLegendre.evaluate(s.snpOrders[t], u);
          obs.unifDrawsForSnpPolynomial[r * s.nSnp + t] = p;
          if (pSnp != NULL) {
            (*pSnp)[r * s.nSnp + t] = p;
          }
        }
      }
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
  s.watchedCellMissing = false;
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
        rowError(s, err, err, "attribute " + attr.name);
        return;
      }
    }
    if (debug) {
      DEBUG_MESSAGE(expressionText(attr.expr) << "=" << value);
    }
    if (!std::isfinite(value)) {
      nonFiniteRowValue(s, value, "attribute " + attr.name, attr.expr, err);
      return;
    }
    attributes[attr.id].value = value;
    if (!isMissing(value, missing)) {
      const unsigned long count = ++attr.count;
      attr.mean = (count == 1)
                      ? value
                      : attr.mean + (value - attr.mean) /
                                        static_cast<qelReal>(
                                            static_cast<long>(count));
      attr.min = std::min(attr.min, value);
      attr.max = std::max(attr.max, value);
    } else if (attr.watched) {
      s.watchedCellMissing = true;
    }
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
  const unsigned long n = parts.getNbrSubtrees();
  const unsigned long nFactors = parts.getNbrFactors();
  if (n == 0 && nFactors == 0) {
    return;
  }
  qelObservationData::qelAttributes* attributes = s.obs.attributes.data();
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

// The user id and the availability expression of every alternative, asked
// of the specification at the first row that needs them and kept for the
// other rows.
void qelSample::resolveAlternatives(ReadingState& s, qelError*& err) {
  s.altUserIds.clear();
  s.altAvailability.clear();
  s.altColumn.clear();
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    unsigned long userId = s.spec->getAltId(i, err);
    if (err != NULL) {
      rowError(s, err, err);
      return;
    }
    qelArithNode* expr = NULL;
    if (!s.ordinal) {
      expr = s.spec->getAvailExpr(userId, err);
      if (err != NULL) {
        rowError(s, err, err);
        return;
      }
    }
    s.altUserIds.push_back(userId);
    s.altAvailability.push_back(expr);
    s.altColumn.push_back(dataColumnOf(expr));
  }
  s.altAvailableRows.assign(s.nAlternatives, 0);
  s.alternativesResolved = qelTRUE;
}

// The attributes that the generalized utilities read, by the internal
// index of their alternatives; an alternative of no generalized utility
// has none. An alternative whose id cannot be had is left out: the first
// row's availability stage says why.
void qelSample::watchUtilityCells(ReadingState& s) {
  std::vector<qelRowConstantSubtrees::qelFormula> formulas;
  for (unsigned long i = 0; i < s.nAlternatives; ++i) {
    qelError* e = NULL;
    const unsigned long userId = s.spec->getAltId(i, e);
    qelArithNode* formula =
        (e == NULL) ? s.spec->getNonLinearUtilExpr(userId, e) : NULL;
    delete e;
    if (formula != NULL) formulas.push_back(std::make_pair(formula, i));
  }
  std::map<qelString, unsigned long> ids;
  for (const ReadingState::UsedAttribute& attr : s.used) {
    ids[attr.name] = attr.id;
  }
  s.missingCells.watch(formulas, ids);
  for (ReadingState::UsedAttribute& attr : s.used) {
    attr.watched = s.missingCells.watches(attr.id);
  }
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
          rowError(s, err, err, "the availability of alternative " +
                                    std::to_string(s.altUserIds[i]));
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
      available[i] = (v != 0.0 && !isMissing(v, missing)) ? qelTRUE : qelFALSE;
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
    rowError(s, err, err, missingWhat);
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
  if (isMissing(static_cast<qelReal>(id), s.missing)) {
    std::ostringstream str;
    str << missingWhat << " is defined by the missing data value: "
        << s.missing << currentFileNote();
    rowError(s, str.str(), err);
    return qelFALSE;
  }
  return qelTRUE;
}

void qelSample::choiceStage(ReadingState& s, qelError*& err) {
  qelArithNode* expr = s.spec->getChoiceExpr(err);
  if (err == NULL && expr == NULL) {
    err = new qelErrMiscError("Choice is not defined properly");
  }
  unsigned long choice = 0;
  if (!rowIdentifier(s, expr, "The chosen alternative", "Choice", choice,
                     err, !s.ordinal)) {
    return;
  }
  s.obs.choice = choice;
  if (s.debugRow) {
    DEBUG_MESSAGE("[Choice] " << expressionText(expr) << "=" << choice);
  }
}

void qelSample::weightStage(ReadingState& s, qelError*& err) {
  qelModelSpec* spec = s.spec;
  qelArithNode* weightExpr = spec->getWeightExpr(err);
  if (err != NULL) {
    rowError(s, err, err);
    return;
  }
  if (weightExpr != NULL) {
    qelReal w = weightExpr->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, "the weight");
      return;
    }
    if (!std::isfinite(w)) {
      nonFiniteRowValue(s, w, "the weight", weightExpr, err);
      return;
    }
    if (isMissing(w, s.missing)) {
      std::ostringstream str;
      str << "Weight is defined by the missing data value: " << s.missing
          << currentFileNote();
      rowError(s, str.str(), err);
      return;
    }
    s.obs.weight = w;
    totalWeight += w;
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
  qelArithNode* lastExpr = spec->getAggLastExpr(err);
  if (err != NULL) {
    rowError(s, err, err);
    return;
  }
  if (lastExpr != NULL) {
    qelReal v = lastExpr->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, "the aggregate-last flag");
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
  qelArithNode* aggWeightExpr = spec->getAggWeightExpr(err);
  if (err != NULL) {
    rowError(s, err, err);
    return;
  }
  if (aggWeightExpr != NULL) {
    qelReal v = aggWeightExpr->getValue(err);
    if (err != NULL) {
      rowError(s, err, err, "the aggregate weight");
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
    if (isMissing(v, s.missing)) {
      std::ostringstream str;
      str << "Aggregate weight is defined by the missing data value: "
          << s.missing << currentFileNote();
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
  return qelTRUE;
}

void qelSample::groupStage(ReadingState& s, qelError*& err) {
  qelArithNode* expr = s.spec->getGroupExpr(err);
  if (err == NULL && expr == NULL) {
    err = new qelErrNullPointer("qelArithNode");
  }
  unsigned long group = 0;
  if (!rowIdentifier(s, expr, "The group", "Group", group, err)) {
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

void qelSample::closeIndividual(ReadingState& s) {
  const qelBoolean holdsSomething =
      s.aggregate ? !s.ind.theAggregateObservations.empty()
                  : !s.ind.theObservations.empty();
  if (!holdsSomething) {
    return;
  }
  // The lists are kept at their sizes, then handed over to the store
  // without a copy; the memory total counts what the store then holds.
  s.ind.theObservations.shrink_to_fit();
  s.ind.theAggregateObservations.shrink_to_fit();
  if (!storedOnFile) {
    s.memoryTotal += dataStorage->storedBytes(s.ind);
  }
  dataStorage->takeIndividual(&s.ind);
  s.ind.theObservations.clear();
  s.ind.theAggregateObservations.clear();
}

void qelSample::addObservation(ReadingState& s, qelError*& err) {
  if (!panelData || s.currentPanelId != s.previousPanelId) {
    closeIndividual(s);
    checkStorage(err);
    if (err != NULL) {
      return;
    }
  }
  if (panelData && !s.ind.theObservations.empty()) {
    if (s.obs.weight != s.ind.getWeight()) {
      std::ostringstream str;
      str << "Error for Ind. " << s.ind.id
          << ": Weights must be constant across observations of a same "
             "individual"
          << std::endl;
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
    if (static_cast<qelReal>(s.obs.group) != s.ind.getGroup()) {
      std::ostringstream str;
      str << "Error for Ind. " << s.ind.id
          << ": Groups must be constant across observations of a same "
             "individual ("
          << s.obs.group << "<>" << s.ind.getGroup() << ")" << std::endl
          << s.ind.theObservations.size() << " obs. " << std::endl;
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
  }
  if (!storedOnFile) {
    checkMemory(s, static_cast<qelReal>(s.obs.memorySize), err);
    if (err != NULL) {
      return;
    }
  }
  // A row of a cross-section goes straight to its bare record in the
  // memory store, with no individual built and handed over.
  if (!panelData && !s.aggregate && s.memoryStore != NULL &&
      s.ind.theObservations.empty() &&
      s.memoryStore->appendBareCopy(s.obs)) {
    if (s.personCount == NULL || s.currentPanelId != s.previousPanelId) {
      s.personCount = &obsPerIndividual[s.currentPanelId];
      s.personsSeen.insert(s.currentPanelId);
    }
    ++*s.personCount;
    s.previousPanelId = s.currentPanelId;
    s.memoryTotal += s.obs.memorySize;
    return;
  }
  s.ind.id = s.currentPanelId;
  s.ind.panelDraws = s.obs.panelDraws;
  if (s.aggregate) {
    if (s.agg.theMembers.empty()) {
      s.aggFirstRow = s.rowNumber;
      s.aggFirstLocation = rowLocation();
      s.aggWeightRow = 0;
    }
    if (!aggregateWeightKept(s, err)) {
      return;
    }
    s.agg.theMembers.push_back(s.obs);
    if (s.obs.weight != 0.0) {
      s.shares.add(s.obs.aggWeight);
    }
    if (s.obs.isLast) {
      if (panelData && !s.ind.theAggregateObservations.empty() &&
          s.agg.getWeight() != s.ind.getWeight()) {
        std::ostringstream str;
        str << "Error for Ind. " << s.ind.id
            << ": Weights must be constant across observations of a same "
               "individual: its aggregate observation that starts at row "
            << s.ind.theAggregateObservations.front().theMembers.front().id +
                   1
            << " has the weight " << s.ind.getWeight()
            << ", the one that starts at row " << s.aggFirstRow
            << s.aggFirstLocation << " the weight " << s.agg.getWeight();
        err = new qelErrMiscError(str.str());
        WARNING(err->describe());
        return;
      }
      ++nbrOfAggregateObservations;
      s.shares.close(s.aggFirstRow - 1, s.rowNumber - 1);
      s.agg.theMembers.shrink_to_fit();
      s.ind.theAggregateObservations.push_back(std::move(s.agg));
      s.agg.theMembers.clear();
    }
  } else {
    s.ind.theObservations.push_back(s.obs);
    ++obsPerIndividual[s.currentPanelId];
  }
  s.personsSeen.insert(s.currentPanelId);
  s.previousPanelId = s.currentPanelId;
  // Records written to the binary file take no memory once stored.
  if (!storedOnFile) {
    s.memoryTotal += s.obs.memorySize;
  }
}

// The weight of an aggregate observation multiplies its term as so many
// copies of it: its members of non-zero weight must share one weight.
qelBoolean qelSample::aggregateWeightKept(ReadingState& s, qelError*& err) {
  if (s.obs.weight == 0.0) {
    return qelTRUE;
  }
  if (s.aggWeightRow == 0) {
    s.aggWeightRow = s.rowNumber;
    if (!s.agg.theMembers.empty()) {
      s.aggWeightLocation = rowLocation();
    }
    return qelTRUE;
  }
  const qelReal shared = s.agg.getWeight();
  if (s.obs.weight == shared) {
    return qelTRUE;
  }
  std::ostringstream str;
  str << "Weights must be constant across the members of a same aggregate "
         "observation: the member at row "
      << s.aggWeightRow
      << (s.aggWeightRow == s.aggFirstRow ? s.aggFirstLocation
                                          : s.aggWeightLocation)
      << " has the weight " << shared
      << ", the member at row " << s.rowNumber << rowLocation()
      << " the weight " << s.obs.weight
      << ". Give the members of an aggregate observation one weight (a "
         "member of weight 0 is left out of it)";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return qelFALSE;
}

void qelSample::finishReading(ReadingState& s, qelError*& err) {
  if (s.aggregate && !s.agg.theMembers.empty()) {
    std::ostringstream str;
    str << "The aggregate observation that starts at row " << s.aggFirstRow
        << s.aggFirstLocation
        << " is not closed: no later row has a non-zero aggregate-last value";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  closeIndividual(s);
  GENERAL_MESSAGE("Total obs.:   " << (s.rowNumber - 1));
  GENERAL_MESSAGE("Total memory: " << static_cast<qelReal>(s.memoryTotal) /
                                          1024.0
                                   << " Kb");
  if (s.aggregate) {
    GENERAL_MESSAGE("Aggregate observations: " << nbrOfAggregateObservations);
  }
  dataStorage->finalize();
  checkStorage(err);
  if (err != NULL) {
    return;
  }
  for (const std::pair<qelString, unsigned long>& attr : attributeNames) {
    if (attr.second >= levelOfMagnitude.size()) {
      continue;
    }
    qelReal m = attributeMeans[attr.second];
    if (!std::isfinite(m) && levelProblem.empty()) {
      std::ostringstream str;
      str << "The level of magnitude of attribute " << attr.first
          << " cannot be computed: its mean is " << m;
      levelProblem = str.str();
    }
    qelReal exponent = std::ceil(std::log10(std::fabs(m)));
    if (!(exponent > 0.0)) {
      exponent = 0.0;
    }
    levelOfMagnitude[attr.second] = std::pow(10.0, exponent);
  }
  levelsComputed = qelTRUE;
  writeStatistics(s);
  if (!qelCloseOutputFile(s.statistics, s.statisticsName, err)) {
    return;
  }
  DETAILED_MESSAGE("Detailed info in " << s.statisticsName);
  warnDroppedChoices(s);
  warnUtilityMissingCells(s);
  warnAggregateShares(s);
}

void qelSample::warnAggregateShares(const ReadingState& s) {
  const ReadingState::AggregateShares& a = s.shares;
  if (a.count == 0) return;
  qelError* e = NULL;
  const bool noExpression = (s.spec->getAggWeightExpr(e) == NULL);
  delete e;
  std::ostringstream str;
  const qelString place = rowRangeText(a.firstRow, a.lastRow);
  str << "The aggregate weights of " << a.count << " aggregate observation";
  if (a.count == 1) {
    str << " do not sum to 1 (" << place << "): they sum to " << a.firstSum;
  } else {
    str << "s do not sum to 1: those of the first (" << place << ") sum to "
        << a.firstSum;
  }
  str << ". The probability of an aggregate observation is the sum of its "
         "members' probabilities, each times its aggregate weight: give the "
         "members of each aggregate observation aggregate weights that sum "
         "to 1 in [AggregateWeight] (a member of weight 0 is left out of its "
         "aggregate observation)";
  if (noExpression) {
    str << "; without [AggregateWeight] each member has the aggregate "
           "weight 1";
  }
  WARNING(str.str());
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

void qelSample::warnDroppedChoices(const ReadingState& s) {
  const struct {
    const ReadingState::DroppedRows* rows;
    const char* why;
  } kinds[] = {
      {&s.unknownChoice, "chosen alternative is no alternative of the model "
                         "file"},
      {&s.unavailableChoice, "chosen alternative is not available"},
  };
  for (const auto& k : kinds) {
    const unsigned long n = k.rows->count;
    if (n == 0) continue;
    WARNING(n << (n == 1 ? " row is" : " rows are")
              << " left out of the sample: " << (n == 1 ? "its " : "their ")
              << k.why << " ("
              << rowPlacesText(k.rows->first, n)
              << "). The statistics file " << s.statisticsName
              << " lists " << (n == 1 ? "it" : "them"));
  }
}

void qelSample::warnUtilityMissingCells(const ReadingState& s) {
  for (const qelUtilityMissingCells::Watched& w :
       s.missingCells.getWatched()) {
    if (w.rows == 0) continue;
    // The alternatives are internal indices of the reading's.
    std::vector<qelString> alternatives;
    for (unsigned long i : w.alternatives) {
      alternatives.push_back(std::to_string(s.altUserIds[i]));
    }
    const bool one = (alternatives.size() == 1);
    std::ostringstream str;
    str << "Column " << w.name << " holds the missing-value code "
        << s.missing << " in " << w.rows << (w.rows == 1 ? " row" : " rows")
        << " where the generalized utilit"
        << (one ? "y of alternative " : "ies of alternatives ")
        << joinNames(alternatives) << (one ? " reads" : " read") << " it ("
        << rowPlacesText(w.firstRows, w.rows) << ")"
        << filesWithoutColumn(w.name) << ". The utilit"
        << (one ? "y takes" : "ies take") << " the code as the number "
        << s.missing
        << ": leave such rows out (" << w.name << " == " << s.missing
        << " in [Exclude]) or test for the code in the utility (" << w.name
        << " != " << s.missing << ")";
    WARNING(str.str());
  }
}

qelString qelSample::filesWithoutColumn(const qelString& column) const {
  if (externalData != NULL) return qelString();
  qelFileNames* names = qelFileNames::the();
  qelModelSpec* spec = qelModelSpec::the();
  std::vector<qelString> lacking;
  for (unsigned short k = 0; k < names->getNbrSampleFiles(); ++k) {
    const std::vector<qelString>* headers = spec->getHeaders(k);
    if (headers == NULL ||
        std::find(headers->begin(), headers->end(), column) !=
            headers->end()) {
      continue;
    }
    qelError* e = NULL;
    lacking.push_back(names->getSamFile(k, e));
    delete e;
  }
  if (lacking.empty()) return qelString();
  return "; the data file" + qelString(lacking.size() == 1 ? " " : "s ") +
         joinNames(lacking) + (lacking.size() == 1 ? " has" : " have") +
         " no column " + column + ", so that each of " +
         (lacking.size() == 1 ? "its" : "their") + " rows reads the code";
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

void qelSample::writeStatistics(ReadingState& s) {
  std::ostream& out = s.statistics;
  const qelBoolean weighted = s.spec->isSampleWeighted();
  const unsigned long size = getSampleSize();
  out << "Sample size=" << size << std::endl;
  if (weighted) {
    out << "Total weight=" << totalWeight << std::endl;
    if (!(static_cast<qelReal>(size) == totalWeight)) {
      out << "     --> It is recommended to multiply all weights by "
          << std::scientific << std::setprecision(6)
          << static_cast<qelReal>(size) / totalWeight << std::defaultfloat
          << std::endl;
    }
  }
  out << "Excluded Obs.:       " << s.excluded << std::endl;
  out << "Total obs. in files: " << nbrOfDataRows << std::endl;
  out << "Number of cases:     " << getCases() << std::endl;
  out << "Statistics of attributes" << std::endl;
  out << "++++++++++++++++++++++++" << std::endl;
  out << "Name\tNbr\tMean\tMin\tMax\t"
      << "Recommended/Conservative upper bounds for Box-Cox" << std::endl;
  for (const std::pair<qelString, unsigned long>& attr : attributeNames) {
    const unsigned long id = attr.second;
    out << attr.first << '\t' << attributeCounts[id] << '\t'
        << attributeMeans[id] << '\t' << attributeMins[id] << '\t'
        << attributeMaxs[id] << '\t' << std::endl;
  }
  out << "Nbr of times alternatives are available" << std::endl;
  out << "Alt\t#" << std::endl;
  for (const auto& e : nbrOfTimesAvailable) {
    out << e.first << '\t' << e.second << std::endl;
  }
  out << "Nbr of times alternatives are chosen" << std::endl;
  out << "Alt\t#" << std::endl;
  for (const auto& e : nbrOfTimesChosen) {
    out << e.first << '\t' << e.second << std::endl;
  }
  if (weighted) {
    out << "Nbr of times alternatives are chosen [weighted]" << std::endl;
    out << "Alt\t#" << std::endl;
    for (const auto& e : weightedNbrOfTimesChosen) {
      out << e.first << '\t' << e.second.total() << std::endl;
    }
  }
  out << "Group membership" << std::endl;
  out << "Group\t#" << std::endl;
  for (const auto& e : groupMembership) {
    out << e.first << '\t' << e.second << std::endl;
  }
  if (weighted) {
    out << "Group membership [weighted]" << std::endl;
    out << "Group\t#" << std::endl;
    for (const auto& e : weightedGroupMembership) {
      out << e.first << '\t' << e.second << std::endl;
    }
  }
  if (panelData) {
    out << std::endl;
    out << "Description of the panel data" << std::endl;
    out << "Individual\t#Observations" << std::endl;
    for (const auto& e : obsPerIndividual) {
      out << e.first << '\t' << e.second << std::endl;
    }
  }
}

// ---- queries ----

qelReal qelSample::computeLogLikeWithCte(qelError*& err) const {
  // With W_j the weight of the observations that chose j and W the total,
  // the constants-only model gives j the probability W_j / W, and its
  // log-likelihood is sum_j W_j ln(W_j / W), summed term by term (the
  // difference sum_j W_j ln W_j - W ln W of two large numbers would lose
  // digits) and with compensation, as the likelihood is.
  qelCompensatedSum weights;
  for (const auto& e : weightedNbrOfTimesChosen) {
    if (e.second.total() > 0.0) weights.add(e.second.total());
  }
  const qelReal total = weights.total();
  if (!(total > 0.0)) {
    err = new qelErrMiscError(
        "No observation with a positive weight in " + dataSourcesText() +
        ": the log-likelihood of the constants-only model cannot be "
        "computed");
    WARNING(err->describe());
    return 0.0;
  }
  qelCompensatedSum sum;
  for (const auto& e : weightedNbrOfTimesChosen) {
    const qelReal w = e.second.total();
    if (w > 0.0) sum.add(w * std::log(w / total));
  }
  return sum.total();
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
      << qelParameters::the()->getgevMissingValue();
  return str.str();
}

qelString qelSample::getMissingColumnsNote(unsigned long rowId) const {
  const RowRun* run = runOfRow(rowId);
  return run == NULL ? qelString() : missingColumnsNote(run->fileName);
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

qelString qelSample::getDataFileName() const {
  const qelDataFile* file = dynamic_cast<const qelDataFile*>(dataStorage);
  return (file != NULL) ? file->getFileName() : qelString();
}

unsigned long qelSample::getSampleSize() const {
  return dataStorage->getSize();
}

unsigned long qelSample::getNumberOfIndividuals() const {
  return getSampleSize();
}

void qelSample::clear() { dataStorage->erase(); }

std::unique_ptr<qelIterator<qelObservationData*> >
qelSample::createObsIterator() {
  return dataStorage->createObsIterator();
}

std::unique_ptr<qelIterator<qelIndividualData*> >
qelSample::createIndIterator() {
  return dataStorage->createIndIterator();
}

std::unique_ptr<qelIterator<qelAggregateObservationData*> >
qelSample::createAggObsIterator() {
  return dataStorage->createAggObsIterator();
}

std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
qelSample::createObsIteratorThread(unsigned int nThreads, qelError*& err) {
  return dataStorage->createObsIteratorThread(nThreads, err);
}

std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
qelSample::createIndIteratorThread(unsigned int nThreads, qelError*& err) {
  return dataStorage->createIndIteratorThread(nThreads, err);
}

unsigned long qelSample::numberOfGroups() const {
  return groupMembership.size();
}

qelBoolean qelSample::hasGroup(long group) const {
  return (groupMembership.count(group) != 0) ? qelTRUE : qelFALSE;
}

unsigned long qelSample::groupIndex(unsigned long group) {
  if (groupIndices.empty()) {
    groupIndices.assign(qelModelSpec::the()->getLargestGroupUserId() + 1,
                        qelBadId);
  }
  if (group < groupIndices.size() && groupIndices[group] != qelBadId) {
    return groupIndices[group];
  }
  qelError* err = NULL;
  qelBetaLikeParameter scale = qelModelSpec::the()->getScale(group, err);
  if (err != NULL) {
    WARNING("***********************");
    WARNING(err->describe());
    WARNING("***********************");
    delete err;
    return qelBadId;
  }
  if (group >= groupIndices.size()) {
    // A group beyond the largest one known when the cache was sized: the
    // table is checked before use, never indexed past its end.
    return scale.id;
  }
  groupIndices[group] = scale.id;
  return scale.id;
}

unsigned long qelSample::getCases() const {
  return nbrOfAvailableAlternatives - getSampleSize();
}

unsigned long qelSample::getNbrOfDataRowsInFile() const {
  return nbrOfDataRows;
}

unsigned long qelSample::nbrObsForPerson(unsigned long id) const {
  std::map<unsigned long, unsigned long>::const_iterator found =
      obsPerIndividual.find(id);
  return (found == obsPerIndividual.end()) ? 0 : found->second;
}

unsigned long qelSample::getNumberOfObservations() {
  if (nbrOfObservations == 0) {
    for (const auto& e : obsPerIndividual) {
      nbrOfObservations += e.second;
    }
  }
  return nbrOfObservations;
}

unsigned long qelSample::getNumberOfAggregateObservations() const {
  return nbrOfAggregateObservations;
}

// ---- scaling, shuffling ----

qelVariables* qelSample::getLevelOfMagnitude(qelError*& err) {
  if (!levelsComputed) {
    err = new qelErrMiscError(
        "The levels of magnitude of the attributes are not known: no "
        "sample has been read completely");
    WARNING(err->describe());
  } else if (!levelProblem.empty()) {
    err = new qelErrMiscError(levelProblem);
    WARNING(err->describe());
  }
  return &levelOfMagnitude;
}

void qelSample::scaleAttributes(qelVariables* factors, qelError*& err) {
  if (factors == NULL) {
    err = new qelErrNullPointer("qelVariables");
    WARNING(err->describe());
    return;
  }
  DEBUG_MESSAGE("Start the loop here");
  const unsigned long levels = levelOfMagnitude.size();
  // A missing value keeps its code: divided, it would no longer be seen as
  // missing and would enter the utilities as data.
  const qelReal missing = qelParameters::the()->getgevMissingValue();
  std::function<void(qelObservationData&, qelError*&)> scaleOne =
      [factors, levels, missing](qelObservationData& o, qelError*& e) {
        if (o.attributes.size() != levels) {
          std::ostringstream str;
          str << "Inconsistent sizes: " << o.attributes.size() << " and "
              << levels;
          e = new qelErrMiscError(str.str());
          return;
        }
        for (unsigned long i = 0; i < o.attributes.size(); ++i) {
          if (i >= factors->size()) {
            e = new qelErrOutOfRange<unsigned long>(
                i, 0, static_cast<unsigned long>(factors->size()) - 1);
            return;
          }
          if (o.attributes[i].value != missing) {
            o.attributes[i].value /= (*factors)[i];
          }
        }
      };
  // Every stored observation, aggregate members included, is divided once.
  dataStorage->updateIndividuals(
      [&scaleOne](qelIndividualData* ind, qelError*& e) {
        for (qelObservationData& o : ind->theObservations) {
          scaleOne(o, e);
          if (e != NULL) return;
        }
        for (qelAggregateObservationData& a : ind->theAggregateObservations) {
          for (qelObservationData& o : a.theMembers) {
            scaleOne(o, e);
            if (e != NULL) return;
          }
        }
      },
      err);
  if (err != NULL) {
    WARNING(err->describe());
  }
}

void qelSample::shuffleSample() {
  if (storedOnFile) {
    WARNING("Cannot shuffle data on file");
    return;
  }
  static_cast<qelDataMemory*>(dataStorage)->shuffleSample();
}

void qelSample::generateSimulatedData(qelLikelihood* /*likelihood*/,
                                      qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  WARNING("Must be reimplemented");
}
