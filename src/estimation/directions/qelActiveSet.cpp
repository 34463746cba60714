// The model at a point of the variance step: which variables leave it.

#include "qelActiveSet.h"

#include <algorithm>

std::vector<unsigned long> qelActiveSet::leftOut() const {
  // The variables that are not identified leave the model as the held
  // ones do: the others get the matrix of the model without them.
  std::vector<unsigned long> out = held;
  out.insert(out.end(), notIdentified.begin(), notIdentified.end());
  out.insert(out.end(), rising.begin(), rising.end());
  out.insert(out.end(), mergedOut.begin(), mergedOut.end());
  for (const qelProbeAlongVariable::Rise& r : risenAcrossReach) {
    out.push_back(r.variable);
    if (r.hasPartner()) out.push_back(r.partner);
    out.insert(out.end(), r.others.begin(), r.others.end());
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The indices below n that are not listed (the list in increasing order).
std::vector<unsigned long> qelActiveSet::complementOf(
    const std::vector<unsigned long>& listed, unsigned long n) {
  std::vector<unsigned long> free;
  for (unsigned long i = 0, h = 0; i < n; ++i) {
    if (h < listed.size() && listed[h] == i) {
      ++h;
    } else {
      free.push_back(i);
    }
  }
  return free;
}
