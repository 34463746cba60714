// The stored attributes of the columns that a shift common to every
// alternative leaves out of every probability, shifted by one value of
// their range where they lie far from 0 beside it (qelSample::
// centreColumns).

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "qelDataStorage.h"
#include "qelObservationData.h"
#include "qelParameters.h"
#include "qelSample.h"

namespace {

typedef std::vector<std::vector<unsigned long> > Lists;

// Calls visit(o) for every stored observation, aggregate members included.
void forEachObservation(qelDataStorage* storage,
                        const std::function<void(qelObservationData&)>& visit,
                        qelError*& err) {
  storage->updateIndividuals(
      [&visit](qelIndividualData* ind, qelError*&) {
        for (qelObservationData& o : ind->theObservations) visit(o);
        for (qelAggregateObservationData& a : ind->theAggregateObservations) {
          for (qelObservationData& o : a.theMembers) visit(o);
        }
      },
      err);
}

// The smallest and largest values of list `l` in available alternatives.
struct Range {
  qelReal low = std::numeric_limits<qelReal>::infinity();
  qelReal high = -std::numeric_limits<qelReal>::infinity();
  void add(qelReal v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool known() const { return low <= high; }
};

void addAvailable(const qelObservationData& o,
                  const std::vector<unsigned long>& list, qelReal missing,
                  Range* range) {
  for (std::size_t j = 0; j < list.size() && j < o.availability.size(); ++j) {
    if (!o.availability[j] || list[j] >= o.attributes.size()) continue;
    const qelReal v = o.attributes[list[j]].value;
    if (v != missing && std::isfinite(v)) range->add(v);
  }
}

}  // namespace

const qelReal* qelSample::inUse = NULL;

std::size_t qelSample::centreColumns(const Lists& columns, qelReal farBeyond,
                                     bool keptEntries, qelError*& err) {
  if (columns.empty()) return 0;
  const qelReal missing = qelParameters::the()->getgevMissingValue();
  // The range of a list of used attributes is that of their values as
  // read, which the reading keeps; one of entries that the rows keep for
  // the generalized utilities is read from the rows, in the available
  // alternatives only.
  std::vector<Range> ranges(columns.size());
  std::vector<std::size_t> kept;
  for (std::size_t l = 0; l < columns.size(); ++l) {
    bool used = true;
    for (unsigned long a : columns[l]) {
      qelReal low = 0.0;
      qelReal high = 0.0;
      used = used && a < attributeCounts.size() &&
             getValueRange(a, &low, &high);
      if (!used) break;
      ranges[l].add(low);
      ranges[l].add(high);
    }
    if (!used) {
      ranges[l] = Range();
      kept.push_back(l);
    }
  }
  if (!keptEntries) {
    for (std::size_t l : kept) ranges[l] = Range();
    kept.clear();
  }
  if (!kept.empty()) {
    std::unique_ptr<qelIterator<qelObservationData*> > rows =
        dataStorage->createObsIterator();
    for (rows->first(); !rows->isDone(); rows->next()) {
      const qelObservationData* o = rows->currentItem();
      if (o == NULL) continue;
      for (std::size_t l : kept) addAvailable(*o, columns[l], missing, &ranges[l]);
    }
  }
  // The lists far from 0 beside their range, each with the value of its
  // range nearest 0: every value of the range lies within a factor of two
  // of it, so that each difference is exact.
  // The used attributes, and the entries that the rows keep for the
  // generalized utilities' factors after them.
  std::size_t n = attributeCounts.size();
  for (const std::vector<unsigned long>& list : columns) {
    for (unsigned long a : list) n = std::max<std::size_t>(n, a + 1);
  }
  std::vector<qelReal> by(n, 0.0);
  std::size_t far = 0;
  for (std::size_t l = 0; l < columns.size(); ++l) {
    const Range& r = ranges[l];
    if (!r.known() || (r.low < 0.0 && r.high > 0.0)) continue;
    const qelReal magnitude = std::max(std::fabs(r.low), std::fabs(r.high));
    if (!(magnitude > farBeyond * (r.high - r.low))) continue;
    const qelReal shift = (r.low > 0.0) ? r.low : r.high;
    bool fits = true;
    for (unsigned long a : columns[l]) fits = fits && a < n && by[a] == 0.0;
    if (!fits) continue;
    for (unsigned long a : columns[l]) by[a] = shift;
    ++far;
  }
  if (far == 0) return 0;
  shifts = by;
  inUse = shifts.data();
  centred.assign(n, false);
  for (std::size_t a = 0; a < n; ++a) centred[a] = by[a] != 0.0;
  std::vector<Range> stored(n);
  forEachObservation(
      dataStorage,
      [&](qelObservationData& o) {
        const std::size_t size = std::min(n, o.attributes.size());
        for (std::size_t a = 0; a < size; ++a) {
          if (!centred[a]) continue;
          qelReal& value = o.attributes[a].value;
          if (value != missing) value -= by[a];
        }
        for (std::size_t l = 0; l < columns.size(); ++l) {
          const std::vector<unsigned long>& list = columns[l];
          if (list.empty() || list[0] >= n || !centred[list[0]]) continue;
          for (std::size_t j = 0; j < list.size() && j < o.availability.size();
               ++j) {
            if (!o.availability[j] || list[j] >= size) continue;
            const qelReal v = o.attributes[list[j]].value;
            if (v != missing && std::isfinite(v)) stored[list[j]].add(v);
          }
        }
      },
      err);
  centredMins.assign(n, 0.0);
  centredMaxs.assign(n, 0.0);
  centred.resize(std::min(n, attributeCounts.size()));
  for (std::size_t a = 0; a < centred.size(); ++a) {
    if (centred[a] && stored[a].known()) {
      centredMins[a] = stored[a].low;
      centredMaxs[a] = stored[a].high;
    }
  }
  return far;
}
