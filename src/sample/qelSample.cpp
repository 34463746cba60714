// The sample of one run: its construction, the entry of the reading (the
// data files or a caller's table, row by row through the stages of
// qelSampleRowStages.cpp), the end of the reading with the levels of
// magnitude and the statistics file, and the queries that the likelihood,
// the reports and the scaling make of the stored sample.

#include "qelSampleReadingState.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>

#include "qelArrayIterator.h"
#include "qelBetaLikeParameter.h"
#include "qelDataFile.h"
#include "qelDataMemory.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelErrOutOfRange.h"
#include "qelFileIterator.h"
#include "qelFileNames.h"
#include "qelMissingCode.h"
#include "qelModelSpec.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelSequenceIterator.h"

// The setting picks the kind of storage once, when the sample is built. storedOnFile records the
// choice and has to agree with the type behind dataStorage, because shuffleSample casts on the
// strength of it.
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
  // The shifts are freed with this sample, so inUse must not go on pointing at them. It is cleared
  // only when it points at this very array; a pointer to other shifts is left alone.
  if (!shifts.empty() && inUse == shifts.data()) inUse = NULL;
  delete dataStorage;
  dataStorage = NULL;
}

// ---- reading entry ----

qelFileIterator* qelSample::createFileIterator(
    qelString fileName, unsigned long valuesPerRow,
    std::vector<qelString>* headers) {
  // Ownership passes to the caller with the bare pointer; readDataFile puts it into a unique_ptr
  // at once.
  return new qelFileIterator(fileName, valuesPerRow, headers);
}

void qelSample::externalDataStructure(float** data, unsigned long rows,
                                      unsigned int columns) {
  // Only the pointer is kept and no value is copied here, so the table must stay alive until
  // readDataFile has gone through it. A table that is not NULL takes the place of the data files.
  externalData = data;
  externalRows = rows;
  externalColumns = columns;
}

void qelSample::readDataFile(qelRandomNumberGenerator* normalGenerator,
                             qelRandomNumberGenerator* rectangularGenerator,
                             qelError*& err) {
  if (externalData != NULL) {
    GENERAL_MESSAGE("Read data from external data structure...");
    // The iterator is given the address of this local copy, which lives until the function returns
    // and so outlasts the reading.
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
  // files owns the iterators, so an early return frees those already opened. It is declared before
  // chain, which holds plain pointers to them, and is therefore destroyed after it.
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
    // Each file has its own column names and its own number of values per row, both looked up by
    // the file's index. A file without names stops the reading before any row is processed.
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
  // Lends the iterators to checkFileSources for the time of the reading. The list is emptied again
  // afterwards, since its pointers would dangle once files is destroyed on return.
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

// A file iterator keeps its read error until takeError hands it over, so processData calls this
// after first() and after each next(); a failed read could otherwise pass for the end of the data.
// The first file in the list with an error decides, and err is left as it was when there is none.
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

// The storage likewise holds its error until asked. This overwrites err when the storage reports
// one and leaves it alone otherwise.
void qelSample::checkStorage(qelError*& err) {
  qelError* e = dataStorage->takeStorageError();
  if (e != NULL) {
    err = e;
    WARNING(err->describe());
  }
}

void qelSample::processData(qelRandomNumberGenerator* normalGenerator,
                            qelRandomNumberGenerator* rectangularGenerator,
                            qelIterator<qelDataRow>* rows, qelString dataName,
                            qelError*& err) {
  DEBUG_MESSAGE("PROCESS DATA");
  // An error already pending on entry stops the work before any row is touched.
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
  // The error is tested first, so that a source that has failed is not asked for its state or its
  // current row.
  while (err == NULL && !rows->isDone()) {
    processRow(s, rows->currentItem(), err);
    if (err != NULL) {
      break;
    }
    rows->next();
    checkFileSources(err);
  }
  // These figures are copied even when the loop stopped on an error, and then cover the rows
  // processed so far. An attribute without a counted value gets only its number of missing cells;
  // its mean and bounds keep what they held before.
  for (const ReadingState::UsedAttribute& attr : s.used) {
    attributeMissingCells[attr.id] = attr.missingCells;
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
      // Added rather than assigned, so that positions sharing one user id are summed under that
      // id.
      nbrOfTimesAvailable[s.altUserIds[i]] += s.altAvailableRows[i];
    }
  }
  // Closed before err is tested, so that the file is also closed when the reading has failed.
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

void qelSample::finishReading(ReadingState& s, qelError*& err) {
  // Members still waiting after the last row mean that no row closed their aggregate observation.
  // This is an error, as they would otherwise be dropped without notice.
  if (s.aggregate && !s.agg.theMembers.empty()) {
    std::ostringstream str;
    str << "The aggregate observation that starts at row " << s.aggFirstRow
        << s.aggFirstLocation
        << " is not closed: no later row has a non-zero aggregate-last value";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return;
  }
  // An individual that ends with the data has no later row to close it, so this is done here,
  // before the storage is finalised.
  closeIndividual(s);
  numbersOfCode.shrinkToFit();
  GENERAL_MESSAGE("Total obs.:   " << (s.rowNumber - 1));
  GENERAL_MESSAGE("Total memory: " << static_cast<qelReal>(s.memoryTotal) /
                                          1024.0
                                   << " Kb");
  if (s.aggregate) {
    GENERAL_MESSAGE("Aggregate observations: " << nbrOfAggregateObservations);
  }
  // Finalising can leave an error in the storage, so it is fetched at once; after a failure
  // neither the levels nor the statistics are produced.
  dataStorage->finalize();
  checkStorage(err);
  if (err != NULL) {
    return;
  }
  for (const std::pair<qelString, unsigned long>& attr : attributeNames) {
    // An attribute whose id lies beyond the table has no level to fill.
    if (attr.second >= levelOfMagnitude.size()) {
      continue;
    }
    qelReal m = attributeMeans[attr.second];
    // Only the first attribute with an infinite or NaN mean is recorded, and the reading goes on.
    // The text becomes an error when getLevelOfMagnitude is called, so a run that does not ask for
    // the levels is not stopped.
    if (!std::isfinite(m) && levelProblem.empty()) {
      std::ostringstream str;
      str << "The level of magnitude of attribute " << attr.first
          << " cannot be computed: its mean is " << m;
      levelProblem = str.str();
    }
    // The level is the power of ten at or above the size of the mean, and at least 1: a mean of
    // 250 gives ceil(2.398) = 3 and a level of 1000, while 0.02 gives ceil(-1.699) = -1, raised to
    // 0, and a level of 1. A mean of 0 has a logarithm of minus infinity and also ends at 1; the
    // negated test sends a NaN the same way.
    qelReal exponent = std::ceil(std::log10(std::fabs(m)));
    if (!(exponent > 0.0)) {
      exponent = 0.0;
    }
    levelOfMagnitude[attr.second] = std::pow(10.0, exponent);
  }
  // Set before the statistics file is written and closed, so the levels remain available if
  // closing it fails.
  levelsComputed = qelTRUE;
  writeStatistics(s);
  if (!qelCloseOutputFile(s.statistics, s.statisticsName, err)) {
    return;
  }
  DETAILED_MESSAGE("Detailed info in " << s.statisticsName);
  warnDroppedChoices(s);
  warnUtilityMissingCells(s);
  warnCodeAsNumber(s);
  warnAggregateShares(s);
  warnNeverChosen(s);
}

void qelSample::writeStatistics(ReadingState& s) {
  std::ostream& out = s.statistics;
  // The weighted sections and the panel section appear only when they apply, so the lines of the
  // file have no fixed positions and have to be found by their titles.
  const qelBoolean weighted = s.spec->isSampleWeighted();
  const unsigned long size = getSampleSize();
  out << "Sample size=" << size << std::endl;
  if (weighted) {
    out << "Total weight=" << totalWeight << std::endl;
    // The advised factor makes the weights add up to the sample size: 1000 observations with a
    // total weight of 800 give 1.25. The negated equality also holds for a NaN total.
    // std::defaultfloat ends the scientific notation for the lines that follow.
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
  // Without this test an empty or zero-weight sample would skip every term below and return 0,
  // which would look like a perfect fit.
  if (!(total > 0.0)) {
    err = new qelErrMiscError(
        "No observation with a positive weight in " + dataSourcesText() +
        ": the log-likelihood of the constants-only model cannot be "
        "computed");
    WARNING(err->describe());
    return 0.0;
  }
  qelCompensatedSum sum;
  // Weights of 30 and 70 give 30 ln 0.3 + 70 ln 0.7, about -36.12 - 24.97 = -61.09. An alternative
  // of weight 0 is skipped, as 0 times the logarithm of 0 would turn the sum into NaN.
  for (const auto& e : weightedNbrOfTimesChosen) {
    const qelReal w = e.second.total();
    if (w > 0.0) sum.add(w * std::log(w / total));
  }
  return sum.total();
}

qelString qelSample::getDataFileName() const {
  // Only storage on file has a name; for a sample held in memory the cast gives NULL and the
  // result is a default string.
  const qelDataFile* file = dynamic_cast<const qelDataFile*>(dataStorage);
  return (file != NULL) ? file->getFileName() : qelString();
}

qelReal qelSample::getSumOfSquaredWeights() const {
  // When no weights were read each observation counts with weight 1, and the squares add up to the
  // sample size.
  return weightsRead ? squaredWeights : static_cast<qelReal>(getSampleSize());
}

qelReal qelSample::getLargestMagnitude(unsigned long id) const {
  if (id >= attributeCounts.size() || attributeCounts[id] == 0 ||
      id >= attributeMins.size() || id >= attributeMaxs.size()) {
    // This 0 cannot be told from a true magnitude of 0; a caller that needs the difference can use
    // the result of getValueRange. With known bounds of -3 and 2 the magnitude is 3.
    return 0.0;
  }
  qelReal lowest = 0.0;
  qelReal highest = 0.0;
  getValueRange(id, &lowest, &highest);
  return std::max(std::fabs(lowest), std::fabs(highest));
}

bool qelSample::getValueRange(unsigned long id, qelReal* lowest,
                              qelReal* highest) const {
  // The three tables are checked one by one because each is indexed by id below. On false the two
  // outputs are not written.
  if (id >= attributeCounts.size() || attributeCounts[id] == 0 ||
      id >= attributeMins.size() || id >= attributeMaxs.size()) {
    return false;
  }
  // A centred attribute has bounds of its own. For the others the bounds as read are divided by
  // what scaleAttributes has accumulated: 200 to 5000 with a divisor of 1000 gives 0.2 to 5. An id
  // beyond the end of centred counts as not centred, and one beyond magnitudeDivisors as not
  // divided.
  if (id < centred.size() && centred[id]) {
    *lowest = centredMins[id];
    *highest = centredMaxs[id];
    return true;
  }
  // The divisors of the automatic scaling are positive powers of ten.
  const qelReal divisor =
      id < magnitudeDivisors.size() ? magnitudeDivisors[id] : 1.0;
  *lowest = attributeMins[id] / divisor;
  *highest = attributeMaxs[id] / divisor;
  return true;
}

qelReal qelSample::getTotalWeight() const {
  return weightsRead ? totalWeight : static_cast<qelReal>(getSampleSize());
}

bool qelSample::getUnshiftedMagnitude(unsigned long id,
                                      qelReal* magnitude) const {
  // A shifted attribute is refused, and an id beyond the end of shifts counts as unshifted.
  if (id < shifts.size() && shifts[id] != 0.0) return false;
  qelReal low = 0.0;
  qelReal high = 0.0;
  if (!getValueRange(id, &low, &high)) return false;
  *magnitude = std::max(std::fabs(low), std::fabs(high));
  // The magnitude is written even when it is not finite, so the caller may use it only when the
  // result is true.
  return std::isfinite(*magnitude);
}

unsigned long qelSample::getSampleSize() const {
  return dataStorage->getSize();
}

unsigned long qelSample::getNumberOfIndividuals() const {
  return getSampleSize();
}

void qelSample::clear() {
  // Only the stored observations and the table of numbers equal to the missing code are emptied;
  // the counts, means and levels of the last reading stay.
  dataStorage->erase();
  numbersOfCode.clear();
}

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
  // The cache is sized at the first call with one cell for each id from 0 to the largest, so a
  // largest id of 7 makes 8 cells. qelBadId marks a group not looked up yet. As this lookup writes
  // to the sample, calls from several threads must not overlap.
  if (groupIndices.empty()) {
    groupIndices.assign(qelModelSpec::the()->getLargestGroupUserId() + 1,
                        qelBadId);
  }
  if (group < groupIndices.size() && groupIndices[group] != qelBadId) {
    return groupIndices[group];
  }
  // The error stays local: it is displayed, freed and turned into qelBadId, which the caller has
  // to test for. Nothing is cached for such a group, so the next call looks it up and warns again.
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
  // One alternative is taken off for each unit of the sample size: 9 available alternatives over 3
  // observations leave 6 cases.
  return nbrOfAvailableAlternatives - getSampleSize();
}

unsigned long qelSample::getNbrOfDataRowsInFile() const {
  return nbrOfDataRows;
}

unsigned long qelSample::nbrObsForPerson(unsigned long id) const {
  std::map<unsigned long, unsigned long>::const_iterator found =
      obsPerIndividual.find(id);
  // An unknown individual has 0 observations; it is not an error.
  return (found == obsPerIndividual.end()) ? 0 : found->second;
}

unsigned long qelSample::getNumberOfObservations() {
  // Zero also means that the sum has not been made yet. Once it is non-zero the count is returned
  // as it stands, without another look at obsPerIndividual.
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
  // The address of the sample's own vector is returned in the error cases too, so a caller must
  // judge by err and not by the pointer.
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
  // missing and would enter the utilities as data. A number of the code's
  // value is a number, and is divided.
  const float missing = qelMissingCode::ofSettings();
  const qelNumbersOfCode& numbers = numbersOfCode;
  std::function<void(qelObservationData&, qelError*&)> scaleOne =
      [factors, levels, missing, &numbers](qelObservationData& o,
                                           qelError*& e) {
        // Each observation must have exactly one attribute for each level; the first that differs
        // ends the scaling with an error.
        if (o.attributes.size() != levels) {
          std::ostringstream str;
          str << "Inconsistent sizes: " << o.attributes.size() << " and "
              << levels;
          e = new qelErrMiscError(str.str());
          return;
        }
        for (unsigned long i = 0; i < o.attributes.size(); ++i) {
          // Surplus factors are ignored, but a missing one is an error. It is found only when its
          // attribute is reached, after the ones before it have been divided.
          if (i >= factors->size()) {
            e = new qelErrOutOfRange<unsigned long>(
                i, 0, static_cast<unsigned long>(factors->size()) - 1);
            return;
          }
          if (!o.attributeIsMissing(i, missing, numbers)) {
            // The factors are divisors: a value of 250 with a factor of 1000 is stored as 0.25.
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
  // Returning here leaves magnitudeDivisors unchanged when the scaling did not run to its end.
  if (err != NULL) {
    WARNING(err->describe());
    return;
  }
  // The stored values' magnitudes follow them (the statistics written
  // describe the data as read).
  for (unsigned long i = 0; i < magnitudeDivisors.size() && i < factors->size();
       ++i) {
    // The divisors build up over successive calls: factors of 10 and then 100 leave 1000. The sign
    // is dropped, so dividing by them in getValueRange keeps the lower bound below the upper one.
    magnitudeDivisors[i] *= std::fabs((*factors)[i]);
  }
}

void qelSample::shuffleSample() {
  // The static_cast below is valid only for storage in memory, which the constructor pairs with
  // storedOnFile being false, so this test has to come before it.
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
