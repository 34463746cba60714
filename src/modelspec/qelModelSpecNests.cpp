// The number of nests of the model type in force, the check of the
// alternatives that the nested-logit nests list, and the hand-over of the
// nests with their alternatives to the nested logit generating function.

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrNullPointer.h"
#include "qelModelSpec.h"
#include "qelNL.h"

// Nest definitions sit in maps keyed by nest name, one map per model type, and the methods here
// read them without changing them. While the model file is read, noteNestAlternativeLines records
// the line of each listed alternative, and checkNestAlternatives uses it to say where an unknown
// id stands. assignNLNestsWith then walks the nests through two callbacks, which assignNLNests
// binds to a qelNL object. That walk is allowed once per specification, guarded by
// nlNestsAssigned. Failures are both written as a warning and handed back through err.
unsigned long qelModelSpec::getNbrNests() const {
  if (!modelTypeDefined) return 0;
  switch (modelType) {
    case NL:
      return nlNests.size();
    case CNL:
      return cnlNests.size();
    case NetworkGEV:
      WARNING(
          "Number of nests is irrelevant for Network GEV models. Should not be "
          "called");
      return qelBadId;
    default:
      return 0;
  }
}

// The vector runs parallel to the nest's altIds: entry k is the line of the k-th listed
// alternative. A second call for the same nest replaces the first vector.
void qelModelSpec::noteNestAlternativeLines(
    const qelString& nest, const std::vector<unsigned long>& lines) {
  nestAlternativeLines[nest] = lines;
}

// Refused at load, where the line is known, rather than when the nested
// logit takes the nests over and each of its callers repeats the error.
void qelModelSpec::checkNestAlternatives(qelError*& err) const {
  if (!isNL()) return;
  std::set<unsigned long> declared;
  for (const auto& a : alternatives) declared.insert(a.second.userId);
  for (const auto& nest : nlNests) {
    std::map<qelString, std::vector<unsigned long> >::const_iterator lines =
        nestAlternativeLines.find(nest.first);
    std::size_t k = 0;
    for (std::list<long>::const_iterator alt = nest.second.altIds.begin();
         alt != nest.second.altIds.end(); ++alt, ++k) {
      const unsigned long userId = static_cast<unsigned long>(*alt);
      // The sign is tested as well as the set, because the cast turns -1 into the largest unsigned
      // long instead of an id that is plainly invalid.
      if (*alt >= 0 && declared.count(userId) != 0) continue;
      // Falls back to 0 when the nest has no recorded lines or fewer lines than alternatives, so
      // the vector is never read past its end.
      const unsigned long line =
          (lines != nestAlternativeLines.end() && k < lines->second.size())
              ? lines->second[k]
              : 0;
      std::ostringstream str;
      str << "Alternative " << *alt << " is unknown" << entryLocation(line)
          << ": the nest " << nest.first
          << " of [NLNests] lists it, and no alternative of [Utilities] has "
             "that id";
      err = new qelErrMiscError(str.str());
      WARNING(err->describe());
      return;
    }
  }
}

// err must be NULL on entry: it is tested after each callback, so an older error would end the
// walk at the first nest.
void qelModelSpec::assignNLNestsWith(
    const std::function<void(unsigned long, const qelString&, qelError*&)>&
        addNestName,
    const std::function<void(unsigned long, const qelString&, qelError*&)>&
        assignAltToNest,
    qelError*& err) const {
  if (nlNestsAssigned) {
    err = new qelErrMiscError("assignNLNests has already been called once");
    WARNING(err->describe());
    return;
  }
  // Counts as the one call even when it fails below.
  nlNestsAssigned = qelTRUE;
  // Starts with every declared alternative unassigned; whatever is still false after the walk is
  // reported at the end.
  std::map<unsigned long, qelBoolean> assigned;
  for (std::map<qelString, qelAlternative>::const_iterator i =
           alternatives.begin();
       i != alternatives.end(); ++i) {
    assigned[i->second.userId] = qelFALSE;
  }
  if (!isNL()) {
    err = new qelErrMiscError("Not a nested logit model");
    WARNING(err->describe());
    return;
  }
  unsigned long nestIndex = 0;
  for (std::map<qelString, qelNlNestDefinition>::const_iterator nest =
           nlNests.begin();
       nest != nlNests.end(); ++nest, ++nestIndex) {
    // The nest is named before its alternatives are assigned, since they refer to it by that name.
    // Indices count from 0 in the order of the map's keys, not in the order of declaration.
    addNestName(nestIndex, nest->first, err);
    if (err != NULL) {
      WARNING(err->describe());
      return;
    }
    for (std::list<long>::const_iterator alt = nest->second.altIds.begin();
         alt != nest->second.altIds.end(); ++alt) {
      unsigned long userId = static_cast<unsigned long>(*alt);
      assignAltToNest(userId, nest->first, err);
      if (err != NULL) {
        WARNING(err->describe());
        return;
      }
      assigned[userId] = qelTRUE;
    }
  }
  // With alternatives 1, 2, 3 and 4 and nests that list only 1 and 3, the text becomes "2,4", in
  // ascending order of id.
  std::ostringstream missing;
  qelBoolean any = qelFALSE;
  for (std::map<unsigned long, qelBoolean>::const_iterator i = assigned.begin();
       i != assigned.end(); ++i) {
    if (i->second) continue;
    if (any) missing << ",";
    missing << i->first;
    any = qelTRUE;
  }
  if (any) {
    err = new qelErrMiscError("Alternative(s) not assigned to any nest: " +
                              missing.str());
    WARNING(err->describe());
  }
}

void qelModelSpec::assignNLNests(qelNL* nl, qelError*& err) const {
  if (nl == NULL) {
    err = new qelErrNullPointer("qelNL");
    WARNING(err->describe());
    return;
  }
  assignNLNestsWith(
      [nl](unsigned long k, const qelString& name, qelError*& e) {
        nl->addNestName(k, name, e);
      },
      [nl](unsigned long userId, const qelString& name, qelError*& e) {
        nl->assignAltToNest(userId, name, e);
      },
      err);
}
