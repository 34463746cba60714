// Where a kept row goes: into its individual (the rows of one panel
// person), into the aggregate observation under construction, or straight
// into the memory store as a bare record, with the checks that the rows of
// one individual or one aggregate observation share a weight and a group.

#include "qelSampleReadingState.h"

#include <sstream>

#include "qelDataMemory.h"
#include "qelDataStorage.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"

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
  // The row's numbers of the code's value go to the sample's table, which
  // answers for every copy of the record by its row id.
  if (!s.numbersOfCode.empty()) {
    for (unsigned int attrId : s.numbersOfCode) {
      numbersOfCode.add(s.obs.id, attrId);
    }
    if (!storedOnFile) {
      s.memoryTotal += s.numbersOfCode.size() * qelNumbersOfCode::entryBytes();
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
