#include "qelDataFile.h"

#include <cstdio>
#include <sstream>

#include "qelDataFileAggObsIterator.h"
#include "qelDataFileIndIterator.h"
#include "qelDataFileObsIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileExists.h"
#include "qelParameters.h"

// First name among name, stem~1.ext, ..., stem~9999.ext that nothing in
// the file system bears, so that an existing file is never truncated.
static qelString freeBinaryFileName(const qelString& name) {
  if (!qelFileExists::isNameTaken(name)) {
    return name;
  }
  qelString::size_type slash = name.find_last_of('/');
  qelString::size_type dot = name.find_last_of('.');
  if (dot == qelString::npos || (slash != qelString::npos && dot < slash)) {
    dot = name.size();
  }
  qelString stem = name.substr(0, dot);
  qelString extension = name.substr(dot);
  for (unsigned int i = 1; i <= 9999; ++i) {
    std::ostringstream candidate;
    candidate << stem << "~" << i << extension;
    if (!qelFileExists::isNameTaken(candidate.str())) {
      return candidate.str();
    }
  }
  return qelString();
}

qelDataFile::qelDataFile()
    : theIndividual(),
      theFileName(freeBinaryFileName(
          qelParameters::the()->getgevBinaryDataFile())),
      theSize(0),
      theObsIterator(NULL),
      theAggObsIterator(NULL),
      theIndIterator(NULL),
      storageError(NULL) {
  DEBUG_MESSAGE("Create data file");
  if (theFileName.empty()) {
    noteWriteFailure("No free name for the binary sample file " +
                     qelParameters::the()->getgevBinaryDataFile());
    return;
  }
  theOutputFile.open(theFileName.c_str(),
                     std::ios::out | std::ios::binary | std::ios::trunc);
  if (!theOutputFile) {
    noteWriteFailure("Cannot create the binary sample file " + theFileName);
  }
}

qelDataFile::~qelDataFile() {
  releaseObsIterator();
  releaseAggObsIterator();
  releaseIndIterator();
  if (theOutputFile.is_open()) {
    theOutputFile.close();
  }
  if (!theFileName.empty()) {
    std::remove(theFileName.c_str());
  }
  delete storageError;
}

qelString qelDataFile::getFileName() const { return theFileName; }

void qelDataFile::noteWriteFailure(const qelString& what) {
  if (storageError == NULL) {
    storageError = new qelErrMiscError(what);
  }
}

qelError* qelDataFile::takeStorageError() {
  qelError* e = storageError;
  storageError = NULL;
  return e;
}

void qelDataFile::push_back(qelIndividualData* individual) {
  if (individual == NULL) {
    return;
  }
  individual->writeBinary(theOutputFile);
  if (!theOutputFile) {
    noteWriteFailure("Cannot write to the binary sample file " + theFileName);
  }
  ++theSize;
}

unsigned long qelDataFile::getSize() { return theSize; }

void qelDataFile::flushWriter() {
  if (theOutputFile.is_open()) {
    theOutputFile.flush();
    if (!theOutputFile) {
      noteWriteFailure("Cannot write to the binary sample file " +
                       theFileName);
    }
  }
}

qelIterator<qelIndividualData*>* qelDataFile::createIndIterator() {
  flushWriter();
  if (theIndIterator == NULL) {
    theIndIterator = new qelDataFileIndIterator(theFileName, theIndividual);
  }
  return theIndIterator;
}

void qelDataFile::releaseIndIterator() {
  delete theIndIterator;
  theIndIterator = NULL;
}

qelIterator<qelObservationData*>* qelDataFile::createObsIterator() {
  flushWriter();
  if (theObsIterator == NULL) {
    theObsIterator = new qelDataFileObsIterator(this);
  }
  return theObsIterator;
}

void qelDataFile::releaseObsIterator() {
  delete theObsIterator;
  theObsIterator = NULL;
}

qelIterator<qelAggregateObservationData*>* qelDataFile::createAggObsIterator() {
  flushWriter();
  if (theAggObsIterator == NULL) {
    theAggObsIterator = new qelDataFileAggObsIterator(this);
  }
  return theAggObsIterator;
}

void qelDataFile::releaseAggObsIterator() {
  delete theAggObsIterator;
  theAggObsIterator = NULL;
}

static qelError* refuseThreads() {
  qelError* e = new qelErrMiscError("Feature not yet implemented");
  WARNING(e->describe());
  return e;
}

std::vector<qelIterator<qelObservationData*>*>
qelDataFile::createObsIteratorThread(unsigned int /*nThreads*/,
                                     qelError*& err) {
  err = refuseThreads();
  return std::vector<qelIterator<qelObservationData*>*>();
}

void qelDataFile::releaseObsIteratorThread() {}

std::vector<qelIterator<qelIndividualData*>*>
qelDataFile::createIndIteratorThread(unsigned int /*nThreads*/,
                                     qelError*& err) {
  err = refuseThreads();
  return std::vector<qelIterator<qelIndividualData*>*>();
}

void qelDataFile::releaseIndIteratorThread() {}

void qelDataFile::finalize() {
  DEBUG_MESSAGE("Close file");
  if (theOutputFile.is_open()) {
    theOutputFile.close();
    if (!theOutputFile) {
      noteWriteFailure("Cannot write to the binary sample file " +
                       theFileName);
    }
  }
}

void qelDataFile::erase() {
  if (theOutputFile.is_open()) {
    theOutputFile.close();
  }
  theOutputFile.clear();
  theOutputFile.open(theFileName.c_str(),
                     std::ios::out | std::ios::binary | std::ios::trunc);
  if (!theOutputFile) {
    noteWriteFailure("Cannot create the binary sample file " + theFileName);
  }
  theSize = 0;
}

void qelDataFile::reserveMemory(unsigned long /*n*/,
                                qelIndividualData* individual) {
  if (individual != NULL) {
    theIndividual = *individual;
  }
}

void qelDataFile::updateIndividuals(
    const std::function<void(qelIndividualData*, qelError*&)>& change,
    qelError*& err) {
  flushWriter();
  qelString newName = freeBinaryFileName(theFileName + ".new");
  std::ifstream in(theFileName.c_str(), std::ios::in | std::ios::binary);
  std::ofstream out(newName.c_str(),
                    std::ios::out | std::ios::binary | std::ios::trunc);
  if (newName.empty() || !in || !out) {
    // No half-made copy is left behind in the working directory.
    if (out.is_open()) {
      out.close();
      std::remove(newName.c_str());
    }
    err = new qelErrMiscError("Cannot rewrite the binary sample file " +
                              theFileName);
    WARNING(err->describe());
    return;
  }
  qelIndividualData buffer(theIndividual);
  for (unsigned long i = 0; i < theSize; ++i) {
    buffer.readBinary(in);
    if (!in) {
      err = new qelErrMiscError("Cannot read back the binary sample file " +
                                theFileName);
      break;
    }
    change(&buffer, err);
    if (err != NULL) {
      break;
    }
    buffer.writeBinary(out);
  }
  out.close();
  in.close();
  if (err == NULL && !out) {
    err = new qelErrMiscError("Cannot write to the binary sample file " +
                              newName);
  }
  if (err != NULL) {
    std::remove(newName.c_str());
    WARNING(err->describe());
    return;
  }
  // Both files live in the same directory: the new one takes the place of
  // the old one at once.
  if (std::rename(newName.c_str(), theFileName.c_str()) != 0) {
    std::remove(newName.c_str());
    err = new qelErrMiscError("Cannot replace the binary sample file " +
                              theFileName);
    WARNING(err->describe());
  }
}
