// The stored attributes of the columns that a shift common to every
// alternative leaves out of every probability, shifted by one value of
// their range where they lie far from 0 beside it (qelSample::
// centreColumns), and the check that a scaling of the stored attributes
// moves no value onto the missing-value code.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "qelDataStorage.h"
#include "qelMissingCode.h"
#include "qelObservationData.h"
#include "qelSample.h"
#include "qelSampleReadingState.h"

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

// Calls look(o) for every stored observation, aggregate members included,
// changing none.
void lookAtObservations(
    qelDataStorage* storage,
    const std::function<void(const qelObservationData&)>& look) {
  std::unique_ptr<qelIterator<qelObservationData*> > rows =
      storage->createObsIterator();
  for (rows->first(); !rows->isDone(); rows->next()) {
    const qelObservationData* o = rows->currentItem();
    if (o != NULL) look(*o);
  }
  std::unique_ptr<qelIterator<qelAggregateObservationData*> > aggregates =
      storage->createAggObsIterator();
  for (aggregates->first(); !aggregates->isDone(); aggregates->next()) {
    const qelAggregateObservationData* a = aggregates->currentItem();
    if (a == NULL) continue;
    for (const qelObservationData& o : a->theMembers) look(o);
  }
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

// What decides whether a list is shifted: the range of its values, where
// the rows give it (entries that the rows keep for the generalized
// utilities), whether its attributes hold the code somewhere (the reader
// counted), and whether a utility reads the code in it: in an available
// alternative, where a linear utility refuses the cell and a generalized
// one takes it as a number, which a shift of the other cells would move
// away from it.
struct ListState {
  Range range;
  bool fromRows = false;
  bool holdsCode = false;
  bool codeRead = false;
  bool candidate = true;
  // Whether the rows must be looked at: for the range, or for where the
  // code lies.
  bool needsRows() const { return candidate && (fromRows || holdsCode); }
};

void lookAtAvailable(const qelObservationData& o,
                     const std::vector<unsigned long>& list, float missing,
                     ListState* state) {
  for (std::size_t j = 0; j < list.size() && j < o.availability.size(); ++j) {
    if (!o.availability[j] || list[j] >= o.attributes.size()) continue;
    const qelReal v = o.attributes[list[j]].value;
    if (qelMissingCode::holds(v, missing)) {
      state->codeRead = true;
    } else if (state->fromRows && std::isfinite(v)) {
      state->range.add(v);
    }
  }
}

// The shift of a list of range `r`, false where it is none: a range that
// holds 0 or lies within `farBeyond` times its width of it has none. The
// shift is the value of the range nearest 0, unless the shifted values
// could then meet the missing-value code, which would make cells of
// numbers missing: then the double next to it on the side of 0 (the code
// 0, which that value would become; the values keep their sizes and
// rounding), or the other end of the range (the code 99999 beside a
// width above it, a code within the width).
bool shiftOf(const Range& r, qelReal farBeyond, float missing,
             qelReal* shift) {
  if (!r.known() || (r.low < 0.0 && r.high > 0.0)) return false;
  const qelReal smallest = std::min(std::fabs(r.low), std::fabs(r.high));
  const qelReal magnitude = std::max(std::fabs(r.low), std::fabs(r.high));
  if (!(magnitude > farBeyond * (r.high - r.low))) return false;
  const qelReal nearest = (r.low > 0.0) ? r.low : r.high;
  const qelReal candidates[3] = {nearest, std::nextafter(nearest, 0.0),
                                 (r.low > 0.0) ? r.high : r.low};
  qelReal codeLow = 0.0;
  qelReal codeHigh = 0.0;
  qelMissingCode::interval(missing, &codeLow, &codeHigh);
  for (const qelReal s : candidates) {
    // Every value within a factor of two of the shift: each difference is
    // exact, and the shifted values fill [r.low - s, r.high - s].
    if (!(0.5 * std::fabs(s) <= smallest && magnitude <= 2.0 * std::fabs(s))) {
      continue;
    }
    if (r.low - s <= codeHigh && r.high - s >= codeLow) continue;
    *shift = s;
    return true;
  }
  return false;
}

}  // namespace

const qelReal* qelSample::inUse = NULL;

bool qelSample::holdsMissingCode() const {
  for (unsigned long cells : attributeMissingCells) {
    if (cells > 0) return true;
  }
  return false;
}

unsigned long qelSample::attributeScaledOntoCode(
    const qelVariables& factors) const {
  const float missing = qelMissingCode::ofSettings();
  unsigned long found = qelBadId;
  lookAtObservations(dataStorage, [&](const qelObservationData& o) {
    const std::size_t n = std::min(o.attributes.size(), factors.size());
    for (std::size_t a = 0; a < n && a < found; ++a) {
      const qelReal v = o.attributes[a].value;
      if (factors[a] != 1.0 && !o.attributeIsMissing(a, missing) &&
          qelMissingCode::holds(v / factors[a], missing)) {
        found = a;
      }
    }
  });
  return found;
}

std::size_t qelSample::centreColumns(const Lists& columns, qelReal farBeyond,
                                     bool keptEntries, qelError*& err) {
  if (columns.empty()) return 0;
  const float missing = qelMissingCode::ofSettings();
  // The range of a list of used attributes is that of their values as
  // read, which the reading keeps with the number of cells of the code;
  // one of entries that the rows keep for the generalized utilities is
  // read from the rows, in the available alternatives only.
  std::vector<ListState> states(columns.size());
  bool look = false;
  for (std::size_t l = 0; l < columns.size(); ++l) {
    ListState& state = states[l];
    bool used = true;
    for (unsigned long a : columns[l]) {
      qelReal low = 0.0;
      qelReal high = 0.0;
      used = used && a < attributeCounts.size() &&
             getValueRange(a, &low, &high);
      if (!used) break;
      state.range.add(low);
      state.range.add(high);
      state.holdsCode = state.holdsCode ||
                        (a < attributeMissingCells.size() &&
                         attributeMissingCells[a] > 0);
    }
    if (!used) {
      state = ListState();
      state.fromRows = true;
      state.candidate = keptEntries;
    } else {
      // Near 0, or met by the code however shifted: the rows need no look.
      qelReal shift = 0.0;
      state.candidate = shiftOf(state.range, farBeyond, missing, &shift);
    }
    look = look || state.needsRows();
  }
  // Where the code lies is known only from the rows: an unavailable
  // alternative's cells are never read, and may hold it.
  if (look) {
    lookAtObservations(dataStorage, [&](const qelObservationData& o) {
      for (std::size_t l = 0; l < columns.size(); ++l) {
        if (states[l].needsRows()) {
          lookAtAvailable(o, columns[l], missing, &states[l]);
        }
      }
    });
  }
  // The lists far from 0 beside their range where no utility reads the
  // code in them, each with a shift that no shifted value meets the code
  // by. The used attributes, and the entries that the rows keep for the
  // generalized utilities' factors after them.
  std::size_t n = attributeCounts.size();
  for (const std::vector<unsigned long>& list : columns) {
    for (unsigned long a : list) n = std::max<std::size_t>(n, a + 1);
  }
  std::vector<qelReal> by(n, 0.0);
  std::size_t far = 0;
  for (std::size_t l = 0; l < columns.size(); ++l) {
    const ListState& state = states[l];
    qelReal shift = 0.0;
    if (!state.candidate || state.codeRead ||
        !shiftOf(state.range, farBeyond, missing, &shift)) {
      continue;
    }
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
          // The code stays where no utility reads it.
          if (!qelMissingCode::holds(value, missing)) value -= by[a];
        }
        for (std::size_t l = 0; l < columns.size(); ++l) {
          const std::vector<unsigned long>& list = columns[l];
          if (list.empty() || list[0] >= n || !centred[list[0]]) continue;
          for (std::size_t j = 0; j < list.size() && j < o.availability.size();
               ++j) {
            if (!o.availability[j] || list[j] >= size) continue;
            const qelReal v = o.attributes[list[j]].value;
            if (!qelMissingCode::holds(v, missing) && std::isfinite(v)) {
              stored[list[j]].add(v);
            }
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
