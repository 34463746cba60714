/*
 * Keeps the sample in a binary file on disk, one record after another, for as long as the object
 * lives. Records are appended through one output stream, while readers open the file by its name,
 * so the methods that create iterators flush that stream first. Methods without an error argument
 * record a failure in storageError, which the caller collects with takeStorageError(). A change to
 * the records goes through a second file that then replaces the first.
 */
#include "qelDataFile.h"

#include <cstdio>
#include <sstream>

#include "qelDataFileAggObsIterator.h"
#include "qelDataFileIndIterator.h"
#include "qelDataFileObsIterator.h"
#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelParameters.h"

// The setting's name, or its first free numbered form ("stem~N.ext"), so
// that an existing file is never truncated.
static qelString freeBinaryFileName(const qelString& name) {
  // A dot before the last slash belongs to a directory: "run.1/sample" is all stem, while
  // "out/sample.bin" splits into "out/sample" and ".bin".
  qelString::size_type slash = name.find_last_of('/');
  qelString::size_type dot = name.find_last_of('.');
  if (dot == qelString::npos || (slash != qelString::npos && dot < slash)) {
    dot = name.size();
  }
  return qelFileNames::freeNumberedName(name.substr(0, dot), name.substr(dot),
                                        9999);
}

qelDataFile::qelDataFile()
    : theIndividual(),
      theFileName(freeBinaryFileName(
          qelParameters::the()->getgevBinaryDataFile())),
      theSize(0),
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
  if (theOutputFile.is_open()) {
    theOutputFile.close();
  }
  // The name is empty when no free one was found; there is then no file to remove.
  if (!theFileName.empty()) {
    std::remove(theFileName.c_str());
  }
  delete storageError;
}

qelString qelDataFile::getFileName() const { return theFileName; }

void qelDataFile::noteWriteFailure(const qelString& what) {
  // The first failure is kept, since later ones often follow from it, and overwriting the pointer
  // would leak the object.
  if (storageError == NULL) {
    storageError = new qelErrMiscError(what);
  }
}

qelError* qelDataFile::takeStorageError() {
  // The caller now owns the error. Resetting the field keeps the destructor from deleting it too
  // and lets a later failure be recorded.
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
  // Records still in the stream's buffer would be missed by a reader that opens the file by name.
  // After finalize() the stream is closed and there is nothing to flush.
  if (theOutputFile.is_open()) {
    theOutputFile.flush();
    if (!theOutputFile) {
      noteWriteFailure("Cannot write to the binary sample file " +
                       theFileName);
    }
  }
}

std::unique_ptr<qelDataFileIndIterator> qelDataFile::createFileReader() {
  flushWriter();
  // The reader takes theIndividual by value, so each reader fills a buffer of its own.
  return std::unique_ptr<qelDataFileIndIterator>(
      new qelDataFileIndIterator(theFileName, theIndividual));
}

std::unique_ptr<qelIterator<qelIndividualData*> >
qelDataFile::createIndIterator() {
  return createFileReader();
}

std::unique_ptr<qelIterator<qelObservationData*> >
qelDataFile::createObsIterator() {
  flushWriter();
  return std::unique_ptr<qelIterator<qelObservationData*> >(
      new qelDataFileObsIterator(this));
}

std::unique_ptr<qelIterator<qelAggregateObservationData*> >
qelDataFile::createAggObsIterator() {
  flushWriter();
  return std::unique_ptr<qelIterator<qelAggregateObservationData*> >(
      new qelDataFileAggObsIterator(this));
}

static void refuseThreads(qelError*& err) {
  err = new qelErrMiscError("Feature not yet implemented");
  WARNING(err->describe());
}

std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >
qelDataFile::createObsIteratorThread(unsigned int /*nThreads*/,
                                     qelError*& err) {
  // The caller must test err before it indexes the result by thread, because the vector is empty.
  refuseThreads(err);
  return std::vector<std::unique_ptr<qelIterator<qelObservationData*> > >();
}

std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >
qelDataFile::createIndIteratorThread(unsigned int /*nThreads*/,
                                     qelError*& err) {
  refuseThreads(err);
  return std::vector<std::unique_ptr<qelIterator<qelIndividualData*> > >();
}

void qelDataFile::finalize() {
  DEBUG_MESSAGE("Close file");
  if (theOutputFile.is_open()) {
    // Closing writes out what is still buffered, so a full disk may show only here.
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
  // Error bits of earlier writes or of the close are dropped, and the test below then concerns
  // this opening alone.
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
  // No space is set aside: the individual is kept as the model for the buffers that records are
  // read into.
  if (individual != NULL) {
    theIndividual = *individual;
  }
}

void qelDataFile::updateIndividuals(
    const std::function<void(qelIndividualData*, qelError*&)>& change,
    qelError*& err) {
  // err must be NULL on entry, since the tests below take any other value for a failure of this
  // call. The flush lets the input stream see every record written so far.
  flushWriter();
  // Changed records go to a new file, and the old one stays untouched until the rename. A failure
  // at record 500 of 1000 thus leaves the sample as it was, not half changed.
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
  // The count comes from theSize and not from the end of the file, so a file that is too short
  // gives an error instead of a smaller sample.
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
  // The copy is closed before its state is tested, because the last buffered records are written
  // at that moment.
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
