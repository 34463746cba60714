// Column names of the data files (over all files and per file), the
// registry of attribute names with their ids, and the iterators over them.

#include <algorithm>
#include <sstream>

#include "qelAttributeNamesIterator.h"
#include "qelDiscreteParameterIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelErrOutOfRange.h"
#include "qelModelSpec.h"
#include "qelParameters.h"
#include "qelUsedAttributeNamesIterator.h"
#include "qelValueVariables.h"

// Names are looked up in two separate lists. headerNames, replaced whole by setDataHeader, serves
// the checks and resets over all files, while headersPerFile, indexed by file and then by column,
// serves the lookups by file number; setting the first leaves the second unchanged. Attributes are
// held both in a map from name to id and in a vector in id order, which addAttribute extends
// together.
void qelModelSpec::setDataHeader(std::vector<qelString>& headers) {
  headerNames = headers;
}

qelBoolean qelModelSpec::isHeader(qelString name) const {
  return (std::find(headerNames.begin(), headerNames.end(), name) !=
          headerNames.end())
             ? qelTRUE
             : qelFALSE;
}

unsigned long qelModelSpec::getNbrDataPerRow(unsigned short k) const {
  if (k >= headersPerFile.size()) return 0;
  return headersPerFile[k].size();
}

// The file number is ignored, so this count can differ from getNbrDataPerRow(k) and is no bound
// for a rank within one file.
unsigned long qelModelSpec::getNbrHeaders(unsigned short /*k*/) const {
  return headerNames.size();
}

std::vector<qelString>* qelModelSpec::getHeaders(unsigned short k) {
  if (k >= headersPerFile.size()) {
    WARNING("No data file with ID " << k);
    return NULL;
  }
  // This points into the member itself: edits by the caller change the model, and resizing
  // headersPerFile can invalidate the pointer.
  return &headersPerFile[k];
}

qelString qelModelSpec::getHeaderName(unsigned short k, unsigned long rank,
                                      qelError*& err) {
  if (k >= headersPerFile.size()) {
    err = new qelErrOutOfRange<unsigned long>(k, 0, headersPerFile.size());
    WARNING(err->describe());
    return qelString();
  }
  if (rank >= headersPerFile[k].size()) {
    err = new qelErrOutOfRange<unsigned long>(rank, 0,
                                              headersPerFile[k].size());
    WARNING(err->describe());
    return qelString();
  }
  return headersPerFile[k][rank];
}

unsigned long qelModelSpec::getHeaderRank(unsigned short k,
                                          const qelString& name,
                                          qelError*& err) {
  if (k >= headersPerFile.size()) {
    err = new qelErrOutOfRange<unsigned long>(k, 0, headersPerFile.size());
    WARNING(err->describe());
    return 0;
  }
  const std::vector<qelString>& names = headersPerFile[k];
  for (unsigned long i = 0; i < names.size(); ++i) {
    // With duplicate names, the lowest rank wins.
    if (names[i] == name) return i;
  }
  err = new qelErrMiscError("Header " + name + " not defined in this file");
  WARNING(err->describe());
  // 0 is also the rank of the first column, so only err tells a failure from a match.
  return 0;
}

void qelModelSpec::resetHeadersValues() {
  if (headerNames.empty()) return;
  qelReal missing = qelParameters::the()->getgevMissingValue();
  qelValueVariables* values = qelValueVariables::the();
  for (std::vector<qelString>::const_iterator i = headerNames.begin();
       i != headerNames.end(); ++i) {
    values->setValue(*i, missing);
  }
}

void qelModelSpec::addAttribute(const qelString& name) {
  if (attributeIds.find(name) != attributeIds.end()) return;
  // The id is the size before the push: the first name gets 0, the second 1, and
  // attributeNames[id] gives the name back.
  attributeIds[name] = attributeNames.size();
  attributeNames.push_back(name);
}

qelIterator<qelString>* qelModelSpec::createAttributeNamesIterator() {
  return new qelAttributeNamesIterator(&attributeNames);
}

qelIterator<std::pair<qelString, unsigned long> >*
qelModelSpec::createUsedAttributeNamesIterator() {
  return new qelUsedAttributeNamesIterator(&usedAttributes);
}

// The iterator is given the member's address and no pointer to it is kept here, so releasing it
// falls to the caller.
qelDiscreteParameterIterator* qelModelSpec::getDiscreteParametersIterator() {
  return new qelDiscreteParameterIterator(&discreteParameters);
}
