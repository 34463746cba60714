#include "qelIndividualData.h"

#include <ostream>

#include "qelBinaryIO.h"
#include "qelDisplay.h"

using namespace qelBinaryIO;

// ---- aggregate observations ----

qelReal qelAggregateObservationData::getWeight() const {
  return theMembers.empty() ? 0.0 : theMembers.front().weight;
}

qelReal qelAggregateObservationData::getGroup() const {
  return theMembers.empty() ? 0.0
                            : static_cast<qelReal>(theMembers.front().group);
}

unsigned long qelAggregateObservationData::getSize() const {
  return theMembers.size();
}

void qelAggregateObservationData::writeBinary(std::ostream& out) const {
  putCount(out, theMembers.size());
  for (const qelObservationData& o : theMembers) {
    o.writeBinary(out);
  }
}

void qelAggregateObservationData::readBinary(std::istream& in) {
  theMembers.clear();
  std::size_t m = getCount(in);
  if (!in) {
    return;
  }
  qelObservationData buffer;
  for (std::size_t i = 0; i < m; ++i) {
    buffer.readBinary(in);
    if (!in) {
      return;
    }
    theMembers.push_back(buffer);
  }
}

std::ostream& operator<<(std::ostream& out,
                         const qelAggregateObservationData& a) {
  out << qelString(44, '-') << std::endl;
  out << "New aggregate observation: " << std::endl;
  for (const qelObservationData& o : a.theMembers) {
    out << o << std::endl;
  }
  return out;
}

// ---- individuals ----

qelIndividualData::qelIndividualData() : id(qelBadId) {}

qelReal qelIndividualData::getWeight() const {
  if (!theObservations.empty()) {
    return theObservations.front().weight;
  }
  if (!theAggregateObservations.empty()) {
    return theAggregateObservations.front().getWeight();
  }
  return 0.0;
}

qelReal qelIndividualData::getGroup() const {
  if (!theObservations.empty()) {
    return static_cast<qelReal>(theObservations.front().group);
  }
  if (!theAggregateObservations.empty()) {
    return theAggregateObservations.front().getGroup();
  }
  return 0.0;
}

qelReal qelIndividualData::getUnifDrawsForSnpPolynomial(
    unsigned long drawNumber, unsigned short term) const {
  const qelObservationData* first = NULL;
  if (!theObservations.empty()) {
    first = &theObservations.front();
  } else if (!theAggregateObservations.empty() &&
             !theAggregateObservations.front().theMembers.empty()) {
    first = &theAggregateObservations.front().theMembers.front();
  }
  if (first == NULL) {
    WARNING("ERROR---");
    return 0.0;
  }
  return first->unifDrawsForSnpPolynomial[drawNumber - 1][term];
}

void qelIndividualData::writeBinary(std::ostream& out) const {
  put(out, id);
  putCount(out, theObservations.size());
  for (const qelObservationData& o : theObservations) {
    o.writeBinary(out);
  }
  putCount(out, theAggregateObservations.size());
  for (const qelAggregateObservationData& a : theAggregateObservations) {
    a.writeBinary(out);
  }
}

void qelIndividualData::readBinary(std::istream& in) {
  theObservations.clear();
  unsigned long readId = id;
  get(in, readId);
  if (!in) {
    return;
  }
  std::size_t n = getCount(in);
  if (!in) {
    return;
  }
  qelObservationData buffer;
  for (std::size_t i = 0; i < n; ++i) {
    buffer.readBinary(in);
    if (!in) {
      return;
    }
    theObservations.push_back(buffer);
  }
  theAggregateObservations.clear();
  std::size_t g = getCount(in);
  if (!in) {
    return;
  }
  qelAggregateObservationData aggBuffer;
  for (std::size_t i = 0; i < g; ++i) {
    aggBuffer.readBinary(in);
    if (!in) {
      return;
    }
    theAggregateObservations.push_back(aggBuffer);
  }
  id = readId;
}

std::ostream& operator<<(std::ostream& out, const qelIndividualData& ind) {
  out << "Individual #" << ind.id << std::endl;
  for (const qelObservationData& o : ind.theObservations) {
    out << o << std::endl;
  }
  for (const qelAggregateObservationData& a : ind.theAggregateObservations) {
    out << a << std::endl;
  }
  return out;
}
