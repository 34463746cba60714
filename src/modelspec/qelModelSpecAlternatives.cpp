// Alternatives of the specification: their declaration with their linear
// utilities and availabilities, the numbering by name (internal ids), the
// translations between user ids, internal ids and names, and the
// availability expression of each alternative.

#include <algorithm>
#include <cassert>
#include <ostream>
#include <sstream>

#include "qelArithVariable.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelModelSpec.h"

// Runs its three refusal checks before it writes to any table, so a refused alternative leaves the
// store as it was. The caller gets no return value: the refusal is kept through refuseEntry, which
// holds on to the first text only.
void qelModelSpec::addUtil(unsigned long userId, const qelString& name,
                           const qelString& availName,
                           const std::list<qelUtilTerm>* function) {
  assert(function != NULL);
  if (userId > largestUserNumber) {
    // A negative id read from the file arrives here as a huge number.
    std::ostringstream str;
    str << "Id " << userId << " of alternative " << name
        << " is out of range (allowed: 0 to " << largestUserNumber << ")";
    WARNING(str.str());
    refuseEntry(str.str());
    return;
  }
  std::map<qelString, qelAlternative>::const_iterator same =
      alternatives.find(name);
  if (same != alternatives.end()) {
    // The second declaration would replace the first: the rows that choose
    // the first id would then name an unknown alternative and be dropped.
    std::ostringstream str;
    str << "Alternative " << name << " is declared twice, with id "
        << same->second.userId << " and with id " << userId
        << ": each alternative needs a name of its own";
    WARNING(str.str());
    refuseEntry(str.str());
    return;
  }
  // The map is keyed by name, so a clash of user ids can only be found by walking the records.
  for (std::map<qelString, qelAlternative>::const_iterator i =
           alternatives.begin();
       i != alternatives.end(); ++i) {
    if (i->second.userId == userId) {
      // One id for two alternatives would make every lookup by id
      // ambiguous: the data could not say which one was chosen.
      std::ostringstream str;
      str << "Alternatives " << i->first << " and " << name
          << " have the same id " << userId;
      WARNING(str.str());
      refuseEntry(str.str());
      return;
    }
  }
  qelAlternative alt;
  alt.name = name;
  alt.linearUtility = *function;
  // The internal id depends on the whole set of names, so it stays qelBadId until
  // compute_altIdToInternalId numbers the alternatives.
  alt.internalId = qelBadId;
  alt.userId = userId;
  alternatives[name] = alt;
  // A second, independent copy of the terms: a change made through the list that getUtil returns
  // does not reach the one behind getUtilFormula.
  utilityFormulas[name] = alt;
  availabilityNames[userId] = availName;
  // A new name can shift the numbers of the others, since they follow name order. With bus = 0 and
  // car = 1, declaring air makes air 0, bus 1 and car 2, so both the numbering and the indices
  // built earlier are marked stale.
  altIdsComputed = qelFALSE;
  indexComputed = qelFALSE;
  for (std::list<qelUtilTerm>::const_iterator t = function->begin();
       t != function->end(); ++t) {
    // Marks the attribute as used without giving it an id yet: until one is assigned,
    // getUsedAttributeId reports the name as found but returns qelBadId. An attribute that already
    // had an id loses it here.
    usedAttributes[t->x] = qelBadId;
  }
}

// Copies the list, so the caller keeps its own. A test given again under the same name replaces
// the earlier one.
void qelModelSpec::addIIATest(qelString name, const std::list<long>* ids) {
  assert(ids != NULL);
  iiaTests[name] = *ids;
}

const std::map<qelString, std::list<long> >& qelModelSpec::getIIATests()
    const {
  return iiaTests;
}

unsigned long qelModelSpec::getNbrAlternatives() const {
  return alternatives.size();
}

// Walks the declarations themselves, so the answer is right even before the alternatives are
// numbered; doesAltExists reads a table that the numbering fills.
qelBoolean qelModelSpec::hasAlternative(unsigned long userId) const {
  for (const auto& alt : alternatives) {
    if (alt.second.userId == userId) return qelTRUE;
  }
  return qelFALSE;
}

qelBoolean qelModelSpec::hasAlternativeNamed(const qelString& name) const {
  return (alternatives.find(name) != alternatives.end()) ? qelTRUE : qelFALSE;
}

qelString qelModelSpec::describeAlternatives() const {
  // Keyed again by user id, so the text lists the alternatives by ascending id and not by name, as
  // in "car (1), bus (2)".
  std::map<unsigned long, qelString> byId;
  for (const auto& alt : alternatives) {
    byId[alt.second.userId] = alt.first;
  }
  if (byId.empty()) return "none";
  std::ostringstream str;
  for (const auto& alt : byId) {
    if (str.tellp() != 0) str << ", ";
    str << alt.second << " (" << alt.first << ")";
  }
  return str.str();
}

// Rebuilds every id table from the declared alternatives. Internal ids run from 0 without gaps in
// the sorted order of the names, not in the order of declaration: bus with user id 5 and car with
// user id 2 get internal ids 0 and 1.
void qelModelSpec::compute_altIdToInternalId() {
  altIdToInternalId.clear();
  // Emptied too, so that an id left behind by a redeclared alternative
  // does not keep answering with a name.
  altIdToName.clear();
  largestAltUserId = 0;
  unsigned long k = 0;
  for (std::map<qelString, qelAlternative>::iterator i = alternatives.begin();
       i != alternatives.end(); ++i, ++k) {
    qelAlternative& alt = i->second;
    if (alt.userId > largestAltUserId) largestAltUserId = alt.userId;
    alt.internalId = k;
    altIdToInternalId[alt.userId] = k;
    altIdToName[alt.userId] = i->first;
  }
  altIdToInternalIndex.clear();
  // Bounds the direct table to 65536 entries: its size follows the largest user id, not the number
  // of alternatives, so one huge id would otherwise allocate a huge vector. Above the bound,
  // lookups use the map alone.
  const unsigned long largestTabulatedId = 1UL << 16;
  if (!alternatives.empty() && largestAltUserId < largestTabulatedId) {
    // Slots of undeclared ids keep qelBadId. User ids 1, 2 and 7 give eight slots, of which 0 and
    // 3 to 6 stay qelBadId.
    altIdToInternalIndex.assign(largestAltUserId + 1, qelBadId);
    for (const auto& entry : altIdToInternalId) {
      altIdToInternalIndex[entry.first] = entry.second;
    }
  }
  altIdsComputed = qelTRUE;
}

// The utility of an alternative by user id, in one of the two maps
// (working records or formulas as written).
static std::list<qelUtilTerm>* findUtility(
    unsigned long userId, const std::map<unsigned long, qelString>& idToName,
    std::map<qelString, qelAlternative>& records, qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return NULL;
  }
  // Goes from id to name, then from name to record; a miss at either step ends in the same error.
  // The pointer returned is to the stored list itself, so the store keeps ownership and the
  // caller's edits change the record.
  std::map<unsigned long, qelString>::const_iterator found =
      idToName.find(userId);
  if (found != idToName.end()) {
    std::map<qelString, qelAlternative>::iterator rec =
        records.find(found->second);
    if (rec != records.end()) return &rec->second.linearUtility;
  }
  std::ostringstream str;
  str << "Alternatives: " << '\n';
  for (std::map<unsigned long, qelString>::const_iterator i = idToName.begin();
       i != idToName.end(); ++i) {
    str << i->first << '\t' << i->second << '\n';
  }
  str << "Alternative " << userId << " not found";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return NULL;
}

// Depends on altIdToName and does not start the numbering itself, so an alternative that has not
// been numbered yet is reported as not found.
std::list<qelUtilTerm>* qelModelSpec::getUtil(unsigned long userId,
                                              qelError*& err) {
  return findUtility(userId, altIdToName, alternatives, err);
}

std::list<qelUtilTerm>* qelModelSpec::getUtilFormula(unsigned long userId,
                                                     qelError*& err) {
  return findUtility(userId, altIdToName, utilityFormulas, err);
}

unsigned long qelModelSpec::getAltId(unsigned long internalId,
                                     qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0;
  }
  // The range is checked against the declared alternatives, but the answer comes from the numbered
  // table. An id in range that the table lacks gives qelBadId and leaves err unset.
  if (internalId < getNbrAlternatives()) {
    for (std::map<unsigned long, unsigned long>::const_iterator i =
             altIdToInternalId.begin();
         i != altIdToInternalId.end(); ++i) {
      if (i->second == internalId) return i->first;
    }
    return qelBadId;
  }
  std::ostringstream str;
  str << "Invalid id " << internalId << ". There are " << getNbrAlternatives()
      << " alternatives.";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  // 0 can also be a real user id, so only err tells the failure apart.
  return 0;
}

unsigned long qelModelSpec::getAltInternalId(unsigned long userId,
                                             qelError*& err) {
  if (err != NULL) {
    WARNING(err->describe());
    return 0;
  }
  // Numbers the alternatives on demand, which also picks up those declared since the last
  // numbering.
  if (!altIdsComputed) compute_altIdToInternalId();
  // The direct table answers without a search. An id beyond its end, or on an empty slot, goes on
  // to the map, which settles whether it is known.
  if (userId < altIdToInternalIndex.size() &&
      altIdToInternalIndex[userId] != qelBadId) {
    return altIdToInternalIndex[userId];
  }
  std::map<unsigned long, unsigned long>::const_iterator found =
      altIdToInternalId.find(userId);
  if (found != altIdToInternalId.end()) return found->second;
  // Also for an ordinal logit: an unknown id must never be used as an
  // index into the per-alternative tables.
  std::ostringstream str;
  str << "Alternative " << userId << " is unknown";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return 0;
}

// An unknown id gives a placeholder text and leaves err untouched, so callers cannot detect the
// miss through err.
qelString qelModelSpec::getAltName(unsigned long userId, qelError*& /*err*/) {
  std::map<unsigned long, qelString>::const_iterator found =
      altIdToName.find(userId);
  if (found == altIdToName.end()) return "KESTRUM__UnknownAlt";
  return found->second;
}

qelBoolean qelModelSpec::doesAltExists(unsigned long userId) const {
  return (altIdToName.find(userId) != altIdToName.end()) ? qelTRUE : qelFALSE;
}

// Reads a table filled at declaration, so it works before the alternatives are numbered.
qelString qelModelSpec::getAvailName(unsigned long userId, qelError*& err) {
  std::map<unsigned long, qelString>::const_iterator found =
      availabilityNames.find(userId);
  if (found == availabilityNames.end()) {
    std::ostringstream str;
    str << "Alternative " << userId << " not found";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return "Unknown";
  }
  return found->second;
}

unsigned long qelModelSpec::getLargestAlternativeUserId() const {
  return largestAltUserId;
}

// Writes one assignment per numbered alternative, by ascending user id: user id 5 with internal id
// 0 gives "altIndex[5] = 0;". It writes the table as it stands and does not start the numbering.
void qelModelSpec::generateCppCodeForAltId(std::ostream& out,
                                           qelError*& /*err*/) {
  for (std::map<unsigned long, unsigned long>::const_iterator i =
           altIdToInternalId.begin();
       i != altIdToInternalId.end(); ++i) {
    out << "    altIndex[" << i->first << "] = " << i->second << ";"
        << std::endl;
  }
}

// Resolves the availability name in a fixed order: first a named expression, then a column of the
// data files. An expression of the model therefore wins over a column of the same name. The store
// owns the node returned and releases it in releaseOwnedObjects, so callers must not delete it.
qelArithNode* qelModelSpec::getAvailExpr(unsigned long userId,
                                         qelError*& err) {
  std::map<unsigned long, qelString>::const_iterator found =
      availabilityNames.find(userId);
  if (found == availabilityNames.end()) {
    std::ostringstream str;
    str << "No availability has been defined for alt " << userId;
    std::map<unsigned long, qelString>::const_iterator name =
        altIdToName.find(userId);
    if (name != altIdToName.end()) {
      str << ". This alt has been defined as " << name->second;
    }
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return NULL;
  }
  const qelString& availName = found->second;
  std::map<qelString, qelArithNode*>::const_iterator expr =
      namedExpressions.find(availName);
  // A name registered with a NULL expression counts as undefined here and falls through to the
  // columns.
  if (expr != namedExpressions.end() && expr->second != NULL) {
    return expr->second;
  }
  // The columns are known only once readDataHeader has filled headerNames; before that, a name
  // without an expression ends in this error.
  if (std::find(headerNames.begin(), headerNames.end(), availName) ==
      headerNames.end()) {
    err = new qelErrMiscError(undefinedAvailabilityText(userId, availName));
    WARNING(err->describe());
    return NULL;
  }
  std::map<qelString, qelArithVariable*>::const_iterator cached =
      availabilityVariables.find(availName);
  if (cached != availabilityVariables.end()) return cached->second;
  // One leaf per column, shared by every alternative whose availability is
  // that column; its value is the column's value in the row being read.
  qelArithVariable* leaf = new qelArithVariable(NULL);
  leaf->setName(availName);
  // Registering the leaf gives the store its ownership and lets the next call for this column
  // return the same node.
  availabilityVariables[availName] = leaf;
  return leaf;
}
