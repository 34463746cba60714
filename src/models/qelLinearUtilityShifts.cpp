// The columns of the linear utility along which a shift common to every
// alternative of a row changes no probability (sharedShiftColumns): the
// run centres them row by row where they lie far from 0 beside their
// spread, so that the utilities and their derivatives sum the columns'
// deviations, not terms of the shift that cancel.

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "qelError.h"
#include "qelLinearUtility.h"
#include "qelMissingCode.h"
#include "qelParameters.h"

std::vector<std::vector<unsigned long> >
qelLinearUtility::sharedShiftColumns(
    const std::function<bool(unsigned long)>& mayBeFar) {
  std::vector<std::vector<unsigned long> > found;
  const std::size_t J = altTerms.size();
  for (std::size_t j = 0; j < J; ++j) {
    qelError* err = NULL;
    if (!prepare(j, err)) {
      delete err;
      return found;
    }
  }
  if (J < 2 || anyMovingFactor) return found;
  // Usually no column lies far from 0 beside its spread: nothing to list.
  bool any = false;
  for (std::size_t j = 0; j < J && !any; ++j) {
    const qelAltTerms& alt = altTerms[j];
    for (const qelFlatTerm& t : alt.fixedTerms) any = any || mayBeFar(t.attrId);
    for (const qelFlatTerm& t : alt.drawTerms) any = any || mayBeFar(t.attrId);
    for (const qelDerivedTerm& t : alt.derivedTerms) {
      any = any || mayBeFar(t.attrId);
    }
  }
  if (!any) return found;
  // A family of terms: its kind, coefficient, draw and flag.
  typedef std::tuple<int, unsigned long, unsigned long, unsigned long> Family;
  std::map<Family, std::vector<std::vector<unsigned long> > > read;
  auto note = [&](const Family& f, std::size_t j, unsigned long attrId) {
    std::vector<std::vector<unsigned long> >& columns = read[f];
    if (columns.empty()) columns.resize(J);
    columns[j].push_back(attrId);
  };
  for (std::size_t j = 0; j < J; ++j) {
    const qelAltTerms& alt = altTerms[j];
    for (const qelFlatTerm& t : alt.fixedTerms) {
      note(Family(0, t.betaId, t.drawId, t.zeroDrawId), j, t.attrId);
    }
    for (const qelFlatTerm& t : alt.drawTerms) {
      note(Family(0, t.betaId, t.drawId, t.zeroDrawId), j, t.attrId);
    }
    for (const qelDerivedTerm& t : alt.derivedTerms) {
      note(Family(1, t.coefficient, qelBadId, qelBadId), j, t.attrId);
    }
  }
  // Each family's attribute per alternative, where it has one term in
  // each; the attributes of the others cannot be shifted.
  std::map<Family, std::vector<unsigned long> > regular;
  std::set<unsigned long> fixedInPlace;
  std::map<unsigned long, std::set<std::vector<unsigned long> > > mapsOf;
  for (const auto& entry : read) {
    bool one = true;
    for (const std::vector<unsigned long>& c : entry.second) {
      one = one && c.size() == 1;
    }
    if (!one) {
      for (const std::vector<unsigned long>& c : entry.second) {
        fixedInPlace.insert(c.begin(), c.end());
      }
      continue;
    }
    std::vector<unsigned long> map(J);
    for (std::size_t j = 0; j < J; ++j) map[j] = entry.second[j][0];
    for (unsigned long a : map) mapsOf[a].insert(map);
  }
  std::set<std::vector<unsigned long> > kept;
  for (const auto& entry : mapsOf) {
    for (const std::vector<unsigned long>& map : entry.second) {
      std::set<unsigned long> distinct(map.begin(), map.end());
      bool alone = true;
      for (unsigned long a : distinct) {
        alone = alone && fixedInPlace.count(a) == 0 &&
                mapsOf[a].size() == 1;
      }
      if (alone) kept.insert(map);
    }
  }
  found.assign(kept.begin(), kept.end());
  return found;
}

void qelLinearUtility::setAttributeShifts(const std::vector<qelReal>* shifts) {
  attributeShifts = (shifts != NULL && !shifts->empty()) ? shifts : NULL;
}

qelBoolean qelLinearUtility::addWeightedDerivativeSizes(
    unsigned long obsId, unsigned long drawNumber, qelVariables* beta,
    qelObservationData::qelAttributeBlock* attributes,
    const qelValueBlock<qelBoolean>& availability, const qelReal* weights,
    const std::vector<qelBoolean>& compBeta, qelReal* sizes, qelError*& err) {
  if (attributeShifts == NULL || attributes == NULL) {
    return derivativeSizesOn(obsId, drawNumber, beta, attributes,
                             availability, weights, compBeta, sizes, err);
  }
  // Each shifted value plus its shift is the value as read, exactly; the
  // shift left the cells of the code (rounded to single precision) as
  // they were.
  attributesAsRead = *attributes;
  const float missing = qelMissingCode::ofSettings();
  const std::vector<qelReal>& shifts = *attributeShifts;
  const std::size_t n = std::min(shifts.size(), attributesAsRead.size());
  for (std::size_t a = 0; a < n; ++a) {
    qelReal& value = attributesAsRead[a].value;
    if (shifts[a] != 0.0 && !qelMissingCode::holds(value, missing)) {
      value += shifts[a];
    }
  }
  return derivativeSizesOn(obsId, drawNumber, beta, &attributesAsRead,
                           availability, weights, compBeta, sizes, err);
}
