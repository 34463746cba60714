// Declarations and lookups of the estimable parameters of the
// specification: betas, mu, group scales, nested and cross-nested nests,
// cross-nested alphas and covariances of random coefficients; their
// composite names; ordinal-logit thresholds, mass-at-zero entries and the
// ids of the selection-bias parameters.

#include <algorithm>
#include <cassert>
#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"
#include "qelFileNames.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelStringUtils.h"

// Most declarations follow one path: the default value is moved into its bounds, inverted bounds
// are refused, and makeRecord builds the record that is stored in a map under the parameter's
// name; mu alone is a single member. Composite names come from the build functions and
// getScaleNameFromId, and lookups by nest, alternative or group call the same functions, so both
// sides agree on the key. Records start with index and id at qelBadId, so lookups of either give
// useful numbers only once these have been set. Bad entries go to refuseEntry, while failed
// lookups answer through a found flag, err or an empty name.
qelReal qelModelSpec::defaultValueInBounds(const qelString& what,
                                           qelReal value, qelReal lowerBound,
                                           qelReal upperBound) {
  // Each bound is tested in turn: a value of 5 with bounds 0 and 1 becomes 1, and -2 becomes 0.
  // With inverted bounds the upper one wins, as it is applied last, but the callers pass such
  // bounds to refuseInvertedBounds straight afterwards.
  if (lowerBound > value) {
    WARNING("Default value for " << what << " set to " << lowerBound);
    value = lowerBound;
  }
  if (value > upperBound) {
    WARNING("Default value for " << what << " set to " << upperBound);
    value = upperBound;
  }
  return value;
}

// The estimate starts at the default value, so a parameter that is never estimated still reports a
// usable number. The value is stored as given, which is why callers bring it within the bounds
// first.
qelBetaLikeParameter qelModelSpec::makeRecord(const qelString& name,
                                              qelReal value,
                                              qelReal lowerBound,
                                              qelReal upperBound,
                                              qelBoolean isFixed) {
  qelBetaLikeParameter p;
  p.name = name;
  p.defaultValue = value;
  p.estimated = value;
  p.lowerBound = lowerBound;
  p.upperBound = upperBound;
  p.isFixed = isFixed;
  p.hasDiscreteDistribution = qelFALSE;
  p.index = qelBadId;
  p.id = qelBadId;
  return p;
}

// Bounds in the wrong order cannot be estimated: the entry is refused so
// that reading the model file fails with a message naming the parameter.
void qelModelSpec::refuseInvertedBounds(const qelString& name,
                                        qelReal lowerBound,
                                        qelReal upperBound) {
  // Equal bounds pass, which leaves the parameter a single possible value.
  if (lowerBound > upperBound) {
    std::ostringstream str;
    str << "Lower bound " << lowerBound << " of parameter " << name
        << " is above its upper bound " << upperBound;
    WARNING(str.str());
    refuseEntry(str.str());
  }
}

void qelModelSpec::addBeta(const qelString& name, qelReal defaultValue,
                           qelReal lowerBound, qelReal upperBound,
                           qelBoolean isFixed) {
  // A set of its own is needed because betas also receives the covariance parameters from
  // addCovarParam, so presence in that map does not prove a declaration in [Beta].
  if (!declaredBetas.insert(name).second) {
    // The second declaration would silently replace the values, bounds
    // and status of the first.
    const qelString text = "Parameter " + name +
                           " is declared twice in [Beta]: each parameter "
                           "needs a name of its own";
    WARNING(text);
    refuseEntry(text);
    return;
  }
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  betas[name] = makeRecord(name, value, lowerBound, upperBound, isFixed);
}

// Unlike the other parameters, mu has a floor taken from the run parameters, which can override
// the lower bound of the model file.
void qelModelSpec::setMu(qelReal defaultValue, qelReal lowerBound,
                         qelReal upperBound, qelBoolean isFixed) {
  mu.name = "Mu";
  qelReal minimumMu = qelParameters::the()->getgevMinimumMu();
  // The floor is applied before the value is checked, so that the value respects it too. With a
  // minimum of 0.1, a lower bound of 0 and a value of 0.05, both the bound and the value become
  // 0.1. An upper bound of 0.05 would then lie below the raised lower bound and be refused.
  if (minimumMu > lowerBound) {
    WARNING("Lower bound on mu set to " << minimumMu);
    WARNING(" Value defined by gevMinimumMu in "
            << qelFileNames::the()->getParFile());
    lowerBound = minimumMu;
  }
  qelReal value =
      defaultValueInBounds("mu", defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(mu.name, lowerBound, upperBound);
  mu.defaultValue = value;
  mu.estimated = value;
  mu.lowerBound = lowerBound;
  mu.upperBound = upperBound;
  mu.isFixed = isFixed;
  mu.index = qelBadId;
}

// The scale is stored under a name derived from the group number, so group 3 becomes the parameter
// "Scale3". The number itself is also kept in scaleGroups.
void qelModelSpec::addScale(long groupId, qelReal defaultValue,
                            qelReal lowerBound, qelReal upperBound,
                            qelBoolean isFixed, unsigned long line) {
  // Group numbers index tables of one entry per number (sample, generated
  // estimator): a negative or huge number is refused, not stored.
  if (groupId < 0 || static_cast<unsigned long>(groupId) > largestUserNumber) {
    std::ostringstream str;
    str << "Group number " << groupId << " in section [Scale] is "
        << ((groupId < 0) ? "negative" : "too large") << " (allowed: 0 to "
        << largestUserNumber << ")";
    WARNING(str.str());
    refuseEntry(str.str());
    return;
  }
  qelString name = getScaleNameFromId(static_cast<unsigned long>(groupId));
  scaleGroups.push_back(groupId);
  if (line != 0) {
    scaleEntryLines[groupId] = line;
  }
  // Keeps the running maximum of the group numbers: groups 2, 7 and 4 leave it at 7, if it started
  // lower.
  if (static_cast<unsigned long>(groupId) > largestGroupUserId) {
    largestGroupUserId = static_cast<unsigned long>(groupId);
  }
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  scales[name] = makeRecord(name, value, lowerBound, upperBound, isFixed);
}

// Fixes the scales of the given groups after they have been declared. Groups without a scale are
// passed over silently.
void qelModelSpec::fixScales(const std::vector<long>& groups,
                             qelError*& err) {
  for (long g : groups) {
    std::map<qelString, qelBetaLikeParameter>::iterator scale =
        scales.find(getScaleNameFromId(static_cast<unsigned long>(g)));
    if (scale != scales.end()) scale->second.isFixed = qelTRUE;
  }
  // Runs once, after all the flags are set, so that the index is computed from the final status of
  // every scale; its failures reach the caller through err.
  computeIndex(err);
}

// The nest's coefficient and its alternatives are stored together in one definition. Whether the
// listed ids exist is not tested here; checkNestAlternatives does that.
void qelModelSpec::addNest(const qelString& name, qelReal defaultValue,
                           qelReal lowerBound, qelReal upperBound,
                           qelBoolean isFixed,
                           const std::list<long>* listAltId) {
  // The pointer must not be NULL, as it is dereferenced below, and the assertion vanishes when
  // NDEBUG is defined.
  assert(listAltId != NULL);
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  qelNlNestDefinition& nest = nlNests[name];
  nest.nestCoef = makeRecord(name, value, lowerBound, upperBound, isFixed);
  // The list is copied, so the caller keeps its own and may release it after the call. A later
  // call with the same nest name replaces both the coefficient and the list.
  nest.altIds = *listAltId;
}

// Only the coefficient is stored: a cross-nested nest has no list of alternatives, as its members
// are given by the alphas declared with addCNLAlpha.
void qelModelSpec::addCNLNest(const qelString& name, qelReal defaultValue,
                              qelReal lowerBound, qelReal upperBound,
                              qelBoolean isFixed) {
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  refuseInvertedBounds(name, lowerBound, upperBound);
  cnlNests[name] = makeRecord(name, value, lowerBound, upperBound, isFixed);
}

// The nest and alternative names are kept beside the alpha, because the composite name alone
// cannot always be split back into them.
void qelModelSpec::addCNLAlpha(const qelString& altName,
                               const qelString& nestName,
                               qelReal defaultValue, qelReal lowerBound,
                               qelReal upperBound, qelBoolean isFixed) {
  qelString name = buildAlphaName(altName, nestName);
  qelReal value =
      defaultValueInBounds(name, defaultValue, lowerBound, upperBound);
  // The lookup comes before anything is stored, so a clash leaves the first alpha intact. Nest
  // "a_b" with alternative "c" and nest "a" with alternative "b_c" both give "a_b_c", and the
  // second is refused. The same pair declared again is no clash and replaces the earlier record.
  std::map<qelString, qelCnlAlphaParameter>::iterator found =
      cnlAlphas.find(name);
  if (found != cnlAlphas.end() &&
      (found->second.nestName != nestName || found->second.altName != altName)) {
    // Names may contain "_": two different (nest, alternative) pairs must
    // never share one alpha, so the second is refused.
    std::ostringstream str;
    str << "The alpha of alternative " << altName << " in nest " << nestName
        << " and the alpha of alternative " << found->second.altName
        << " in nest " << found->second.nestName << " have the same name "
        << name;
    WARNING(str.str());
    refuseEntry(str.str());
    return;
  }
  refuseInvertedBounds(name, lowerBound, upperBound);
  qelCnlAlphaParameter& alpha = cnlAlphas[name];
  alpha.alpha = makeRecord(name, value, lowerBound, upperBound, isFixed);
  alpha.nestName = nestName;
  alpha.altName = altName;
}

// The parameter is stored among the betas, so it is listed and looked up like any other beta;
// covarianceParameters only maps the pair of names to that record.
void qelModelSpec::addCovarParam(const qelString& first,
                                 const qelString& second,
                                 qelReal defaultValue, qelReal lowerBound,
                                 qelReal upperBound, qelBoolean isFixed) {
  // The parameter carries the same name as the covariance itself (first,
  // "_", second): the name the random coefficients are given for it.
  qelString name = buildCovarName(first, second);
  qelReal value = defaultValueInBounds("covar " + name, defaultValue,
                                       lowerBound, upperBound);
  // A covariance is symmetric, so the pair is searched in both orders: once (x, y) is declared,
  // (y, x) counts as the same one. The first definition stays in force.
  if (covarianceParameters.find(std::make_pair(first, second)) !=
          covarianceParameters.end() ||
      covarianceParameters.find(std::make_pair(second, first)) !=
          covarianceParameters.end()) {
    WARNING(name << " already defined. New definition is ignored");
    return;
  }
  // The map is keyed by pair, so a clash of composite names shows only by comparing the stored
  // names: ("a", "b_c") and ("a_b", "c") both give "a_b_c". Entries with a NULL pointer have no
  // name to compare and are skipped.
  for (std::map<std::pair<qelString, qelString>,
                qelBetaLikeParameter*>::const_iterator i =
           covarianceParameters.begin();
       i != covarianceParameters.end(); ++i) {
    if (i->second != NULL && i->second->name == name) {
      // Another pair of names gives the same composite name.
      std::ostringstream str;
      str << "The covariance of " << first << " and " << second
          << " and the covariance of " << i->first.first << " and "
          << i->first.second << " have the same name " << name;
      WARNING(str.str());
      refuseEntry(str.str());
      return;
    }
  }
  refuseInvertedBounds(name, lowerBound, upperBound);
  // The address of the map element is kept below. A std::map leaves its elements in place when
  // others are inserted, so the pointer holds until this entry is erased. The record belongs to
  // betas, and covarianceParameters must not delete it.
  qelBetaLikeParameter& stored = betas[name];
  stored = makeRecord(name, value, lowerBound, upperBound, isFixed);
  covarianceParameters[std::make_pair(first, second)] = &stored;
}

// The nest comes first in the name although the alternative is the first argument: ("car", "N1")
// gives "N1_car". Every lookup of an alpha depends on this order.
qelString qelModelSpec::buildAlphaName(const qelString& altName,
                                       const qelString& nestName) const {
  return nestName + "_" + altName;
}

// The order counts here: swapping the arguments gives another name, which is why addCovarParam
// tests both orders of the pair itself.
qelString qelModelSpec::buildCovarName(const qelString& first,
                                       const qelString& second) const {
  return first + "_" + second;
}

qelString qelModelSpec::buildLinkName(const qelString& aNode,
                                      const qelString& bNode) const {
  return aNode + "_" + bNode;
}

qelString qelModelSpec::buildRandomName(const qelString& mean,
                                        const qelString& spread) const {
  return mean + "_" + spread;
}

// This is the key of the scales map for addScale, fixScales and getScale, so the form of the name
// can be changed here alone.
qelString qelModelSpec::getScaleNameFromId(unsigned long groupId) const {
  std::ostringstream str;
  str << "Scale" << groupId;
  return str.str();
}

// Covariance parameters are counted as well, since addCovarParam stores them in the same map.
unsigned long qelModelSpec::getNbrOrigBeta() const { return betas.size(); }

unsigned long qelModelSpec::getNbrTotalBeta() const { return betas.size(); }

// The flag tells whether the parameter exists, the returned value does not: a declared beta that
// has not been indexed yet also gives qelBadId, with found set to true. The pointer is written
// without a test and must not be NULL.
unsigned long qelModelSpec::getBetaIndex(const qelString& name,
                                         qelBoolean* found) const {
  std::map<qelString, qelBetaLikeParameter>::const_iterator i =
      betas.find(name);
  if (i == betas.end()) {
    *found = qelFALSE;
    return qelBadId;
  }
  *found = qelTRUE;
  return i->second.index;
}

// Takes the user's group number, as opposed to getScaleFromInternalId. A missing scale gives a
// default record, so err has to be checked before the result is used.
qelBetaLikeParameter qelModelSpec::getScale(unsigned long groupId,
                                            qelError*& err) const {
  qelString name = getScaleNameFromId(groupId);
  std::map<qelString, qelBetaLikeParameter>::const_iterator i =
      scales.find(name);
  if (i == scales.end()) {
    std::ostringstream str;
    str << "Scale parameter " << name << " for group " << groupId
        << " not found";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    return qelBetaLikeParameter();
  }
  return i->second;
}

// The map is ordered by name, so finding an id takes a walk over all the scales. It is meaningful
// only after ids have been given out, as makeRecord leaves each of them at qelBadId.
qelBetaLikeParameter qelModelSpec::getScaleFromInternalId(
    unsigned long id, qelError*& err) const {
  for (std::map<qelString, qelBetaLikeParameter>::const_iterator i =
           scales.begin();
       i != scales.end(); ++i) {
    if (i->second.id == id) return i->second;
  }
  std::ostringstream str;
  str << "Scale parameter with ID " << id << " not found";
  err = new qelErrMiscError(str.str());
  WARNING(err->describe());
  return qelBetaLikeParameter();
}

// Returns a copy and leaves err untouched.
qelBetaLikeParameter qelModelSpec::getMu(qelError*& /*err*/) const {
  return mu;
}

namespace {

// The parameter that the record of `key` holds in a map of records keyed by
// name, with the found flag; a default record when there is none.
template <class Record, class Projection>
qelBetaLikeParameter findParameter(const std::map<qelString, Record>& records,
                                   const qelString& key, Projection parameterOf,
                                   qelBoolean* found) {
  // The projection picks the parameter out of the record, which lets one lookup serve maps with
  // different record types. The result is a copy, so changing it does not change the
  // specification.
  typename std::map<qelString, Record>::const_iterator i = records.find(key);
  if (i == records.end()) {
    *found = qelFALSE;
    return qelBetaLikeParameter();
  }
  *found = qelTRUE;
  return parameterOf(i->second);
}

// These projections return references into the stored record, so the parameter is copied only
// once, when findParameter returns it.
const qelBetaLikeParameter& itself(const qelBetaLikeParameter& p) { return p; }
const qelBetaLikeParameter& nestCoefficientOf(const qelNlNestDefinition& n) {
  return n.nestCoef;
}
const qelBetaLikeParameter& alphaOf(const qelCnlAlphaParameter& a) {
  return a.alpha;
}
const qelBetaLikeParameter& linkParameterOf(
    const qelNetworkGevLinkParameter& l) {
  return l.linkParameter;
}

}  // namespace

qelBetaLikeParameter qelModelSpec::getNlNest(const qelString& name,
                                             qelBoolean* found) const {
  return findParameter(nlNests, name, nestCoefficientOf, found);
}

qelBetaLikeParameter qelModelSpec::getCnlNest(const qelString& name,
                                              qelBoolean* found) const {
  return findParameter(cnlNests, name, itself, found);
}

qelBetaLikeParameter qelModelSpec::getCnlAlpha(const qelString& nestName,
                                               const qelString& altName,
                                               qelBoolean* found) const {
  // The arguments change places here: this method takes the nest first, buildAlphaName the
  // alternative first.
  return findParameter(cnlAlphas, buildAlphaName(altName, nestName), alphaOf,
                       found);
}

// An empty name means that no beta has this id. Each call walks the map, which matters if it is
// used in a loop over many parameters.
qelString qelModelSpec::getBetaName(unsigned long id) const {
  for (const auto& b : betas) {
    if (b.second.id == id) return b.first;
  }
  return qelString();
}

// Warns about an unknown name, which the other lookups with a found flag leave to their callers.
qelBetaLikeParameter qelModelSpec::getNetworkNode(const qelString& name,
                                                  qelBoolean* found) const {
  qelBetaLikeParameter node = findParameter(networkGevNodes, name, itself, found);
  if (!*found) {
    WARNING("Network GEV node " << name << " not found");
  }
  return node;
}

qelBetaLikeParameter qelModelSpec::getNetworkLink(const qelString& name,
                                                  qelBoolean* found) const {
  return findParameter(networkGevLinks, name, linkParameterOf, found);
}

// Reads the pair from the stored record instead of splitting the name at "_", since "a_b_c" could
// be cut in two places. The alternative comes first in the result.
std::pair<qelString, qelString> qelModelSpec::getCnlAlphaAltNest(
    const qelString& alphaName, qelBoolean* found) const {
  std::map<qelString, qelCnlAlphaParameter>::const_iterator i =
      cnlAlphas.find(alphaName);
  if (i == cnlAlphas.end()) {
    *found = qelFALSE;
    return std::pair<qelString, qelString>();
  }
  *found = qelTRUE;
  return std::make_pair(i->second.altName, i->second.nestName);
}

// Lists the betas first, then the names that belong to the model type in force; any other type
// gives the betas alone. Mu and the group scales are not included.
std::vector<qelString> qelModelSpec::getParameterNames() const {
  std::vector<qelString> names;
  for (const auto& b : betas) names.push_back(b.first);
  if (isNL()) {
    for (const auto& n : nlNests) names.push_back(n.first);
  } else if (isCNL()) {
    for (const auto& n : cnlNests) names.push_back(n.first);
    for (const auto& a : cnlAlphas) names.push_back(a.first);
  } else if (isNetworkGEV()) {
    for (const auto& n : networkGevNodes) names.push_back(n.first);
    for (const auto& l : networkGevLinks) names.push_back(l.first);
  }
  return names;
}

// The result is meant to be appended to an error message: it begins with a colon, or is empty when
// there is nothing to suggest.
qelString qelModelSpec::unknownParameterHint(
    const qelString& name, const std::vector<qelString>& candidates) const {
  // An alpha is named by its nest, "_" and its alternative; the other
  // order is an easy slip that no edit distance would catch.
  for (const auto& a : cnlAlphas) {
    const qelCnlAlphaParameter& alpha = a.second;
    // For alternative "car" in nest "N1" the stored name is "N1_car", so the reversed "car_N1" is
    // recognised here and answered with the right one.
    if (alpha.altName + "_" + alpha.nestName != name) continue;
    // An alpha is suggested only if the caller accepts it. With the names from getParameterNames
    // as candidates, that rules out alphas unless the model is cross-nested.
    if (std::find(candidates.begin(), candidates.end(), a.first) ==
        candidates.end()) {
      continue;
    }
    return ": did you mean " + a.first + "? The alpha of alternative " +
           alpha.altName + " in nest " + alpha.nestName +
           " is named by the nest, \"_\" and the alternative";
  }
  // The last argument is a third of the name's length, at least 1: a name of 2 characters gives 1,
  // one of 9 gives 3. The type of std::max is spelled out because the literal 1 and size() differ
  // in type.
  const std::vector<qelString> nearest = likelyMeantNames(
      name, candidates, 1, std::max<unsigned long>(1, name.size() / 3));
  if (nearest.empty()) return qelString();
  return ": did you mean " + nearest.front() + "?";
}

// The text in written, when there is one, takes the place of the number in the message, so that
// users find the entry as they typed it.
void qelModelSpec::addMassAtZero(qelString name, qelReal probability,
                                 const qelString& written) {
  // Outside [0, 1] the mixture has no sense, and the estimation would run
  // on it without a word.
  if (!(probability >= 0.0 && probability <= 1.0)) {
    std::ostringstream str;
    str << "The probability of a mass at zero of " << name << " is ";
    if (written.empty()) {
      str << probability;
    } else {
      str << written;
    }
    str << ": it must lie between 0 and 1";
    WARNING(str.str());
    refuseEntry(str.str());
    return;
  }
  // A repeated name is refused even when both probabilities are equal. The entries form a vector
  // that keeps the order of declaration, hence the walk.
  for (const std::pair<qelString, qelReal>& entry : massAtZeroEntries) {
    if (entry.first == name) {
      // Only one of the two probabilities could count.
      std::ostringstream str;
      str << "The mass at zero of " << name << " is given twice, "
          << entry.second << " and " << probability
          << ": give one probability per random coefficient";
      WARNING(str.str());
      refuseEntry(str.str());
      return;
    }
  }
  massAtZeroEntries.push_back(std::make_pair(name, probability));
}

// A repeated interval only draws a warning and the first name stays, whereas addMassAtZero refuses
// a repeated entry.
void qelModelSpec::addOrdinalLogitThreshold(unsigned long interval,
                                            const qelString& name) {
  if (ordinalLogitThresholdNames.find(interval) !=
      ordinalLogitThresholdNames.end()) {
    WARNING("Interval " << interval
                        << " defined more than once in Section [OrdinalLogit]");
    return;
  }
  ordinalLogitThresholdNames[interval] = name;
}

void qelModelSpec::setOrdinalLogitLeftAlternative(unsigned long value) {
  ordinalLogitLeftAlternative = value;
}

// qelBadId can come back with or without an error: an index out of range sets err, while an empty
// slot returns it silently. Callers must look at err to tell the two apart.
unsigned long qelModelSpec::getIdOfSelectionBiasParameter(unsigned long i,
                                                          qelError*& err) {
  if (i >= selectionBiasBetas.size()) {
    err = new qelErrOutOfRange<unsigned long>(
        i, 0, selectionBiasBetas.size() - 1);
    WARNING(err->describe());
    return qelBadId;
  }
  if (selectionBiasBetas[i] == NULL) return qelBadId;
  return selectionBiasBetas[i]->id;
}
