/*
 * Holds the data of one individual, as plain observations or as groups of them, and moves it to
 * and from a binary record. The draw layout and the panel draws are held by shared pointer, and
 * linkDraws hands the same pointers to each observation. readBinary takes the parts in the order
 * writeBinary puts them, reusing the storage of the individual read before. It then checks the
 * block sizes against the layout and sets failbit on a mismatch, so a caller must test the stream
 * before using the data.
 */
#include "qelIndividualData.h"

#include <ostream>

#include "qelBinaryIO.h"
#include "qelDisplay.h"

using namespace qelBinaryIO;

namespace {

// Reads n records into `records`, the records already held serving as
// buffers, so that a pass over the file reuses their storage from one
// individual to the next; the list grows only as records arrive, so a
// damaged count never allocates ahead. False, with the complete records
// kept, when the stream fails.
template <class T>
bool readRecords(std::istream& in, std::vector<T>& records, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i == records.size()) {
      records.emplace_back();
    }
    records[i].readBinary(in);
    if (!in) {
      // Drops the record that failed together with any left over from an earlier individual.
      records.resize(i);
      return false;
    }
  }
  records.resize(n);
  return true;
}

}  // namespace

// ---- aggregate observations ----

qelReal qelAggregateObservationData::getWeight() const {
  // The first nonzero weight stands for the group: weights 0, 2, 3 give 2. An empty group, or one
  // with zero weights only, gives 0.0.
  for (const qelObservationData& m : theMembers) {
    if (m.weight != 0.0) return m.weight;
  }
  return 0.0;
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
  std::size_t m = getCount(in);
  if (!in) {
    theMembers.clear();
    return;
  }
  readRecords(in, theMembers, m);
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

// The first entry answers for the whole individual, and the aggregates are consulted only when
// there is no plain observation. getGroup follows the same order.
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
  // The value is taken from the first observation, or else from the first member of the first
  // aggregate; later aggregates are not searched even if that one is empty.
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
  return first->getSnpValue(drawNumber, term);
}

// Has to run after drawLayout or panelDraws is replaced, or the observations would keep the
// pointers they had before.
void qelIndividualData::linkDraws() {
  for (qelObservationData& o : theObservations) {
    o.drawLayout = drawLayout;
    o.panelDraws = panelDraws;
  }
  for (qelAggregateObservationData& a : theAggregateObservations) {
    for (qelObservationData& o : a.theMembers) {
      o.drawLayout = drawLayout;
      o.panelDraws = panelDraws;
    }
  }
}

namespace {

// The blocks of an observation read back fit the layout: every read then
// stays inside them.
bool fitsLayout(const qelObservationData& o, const qelDrawLayout& layout) {
  // With 10 draws and 2 observation columns n is 20, so draws needs 20 values and massAtZero 20
  // flags, or none when the layout keeps no flags. A count that overflowed comes back as the
  // largest unsigned long, which no real block matches.
  const unsigned long n = layout.observationDrawCount();
  return o.draws.size() == n &&
         o.massAtZero.size() == (layout.keepsMassAtZero() ? n : 0) &&
         o.unifDrawsForSnpPolynomial.size() == layout.snpValueCount();
}

}  // namespace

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
  // A missing layout is written as a default one, so the record has the same parts either way;
  // readBinary turns it back into a null pointer.
  if (drawLayout) {
    drawLayout->writeBinary(out);
  } else {
    qelDrawLayout().writeBinary(out);
  }
  static const std::vector<qelReal> noValues;
  static const std::vector<qelBoolean> noFlags;
  // Both blocks are written even when empty, because readBinary expects two of them.
  putBlock(out, panelDraws ? panelDraws->values : noValues);
  putBlock(out, panelDraws ? panelDraws->massAtZero : noFlags);
}

void qelIndividualData::readBinary(std::istream& in) {
  // The id is read into a local and reaches the member only once all parts have been read.
  unsigned long readId = id;
  get(in, readId);
  if (!in) {
    theObservations.clear();
    return;
  }
  std::size_t n = getCount(in);
  if (!in) {
    theObservations.clear();
    return;
  }
  if (!readRecords(in, theObservations, n)) {
    return;
  }
  std::size_t g = getCount(in);
  if (!in) {
    theAggregateObservations.clear();
    return;
  }
  if (!readRecords(in, theAggregateObservations, g)) {
    return;
  }
  // Layout and panel draws also go into locals first, so a stream that fails here leaves the
  // current shared pointers in place.
  qelDrawLayout layout;
  layout.readBinary(in);
  qelPanelDraws panel;
  getBlock(in, panel.values);
  getBlock(in, panel.massAtZero);
  if (!in) {
    return;
  }
  id = readId;
  // The sample's one layout is kept while the records agree with it.
  if (layout == qelDrawLayout()) {
    drawLayout.reset();
  } else if (!drawLayout || *drawLayout != layout) {
    // A new object replaces the old one, which is never changed in place because observations may
    // still share it.
    drawLayout = std::make_shared<const qelDrawLayout>(layout);
  }
  static const qelDrawLayout noDraws;
  // Gives the checks below a layout to compare with even when the individual has none; all the
  // expected sizes are then 0.
  const qelDrawLayout& current = drawLayout ? *drawLayout : noDraws;
  // For example, 5 draws and 3 individual columns require 15 panel values, and 15 flags if the
  // layout keeps them.
  if (panel.values.size() != current.individualDrawCount() ||
      panel.massAtZero.size() !=
          (current.keepsMassAtZero() ? panel.values.size() : 0)) {
    in.setstate(std::ios::failbit);
    return;
  }
  // No panel values are represented by a null pointer, which writeBinary saves as two empty
  // blocks.
  if (panel.values.empty()) {
    panelDraws.reset();
  } else {
    panelDraws = std::make_shared<const qelPanelDraws>(std::move(panel));
  }
  // The records may be buffers reused from the previous individual, so they are given the pointers
  // settled above.
  linkDraws();
  // Sizes can be checked only now, since the layout comes after the observations in the record.
  for (const qelObservationData& o : theObservations) {
    if (!fitsLayout(o, current)) {
      in.setstate(std::ios::failbit);
      return;
    }
  }
  for (const qelAggregateObservationData& a : theAggregateObservations) {
    for (const qelObservationData& o : a.theMembers) {
      if (!fitsLayout(o, current)) {
        in.setstate(std::ios::failbit);
        return;
      }
    }
  }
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
