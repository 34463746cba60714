/*
 * Turns numbers from a uniform source into draws through transform and, if the settings ask for
 * it, writes them to a dump file. The constructor opens the dump but only stores a failure, which
 * draw then reports. setUniform has to come before the first draw, and both forms of getNextValue
 * go through draw.
 */
#include "qelUniformDrawGenerator.h"

#include <iomanip>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelOutputFile.h"
#include "qelParameters.h"
#include "qelUniform.h"

qelUniformDrawGenerator::qelUniformDrawGenerator(
    qelString (qelFileNames::*dumpNameOf)(qelError*& err))
    : uniform(NULL), lastUniform(0.0) {
  if (qelParameters::the()->getgevDumpDrawsOnFile() == 0) {
    return;
  }
  qelError* err = NULL;
  dumpName = (qelFileNames::the()->*dumpNameOf)(err);
  if (err != NULL) {
    dumpError = err->describe();
    delete err;
    return;
  }
  dumpFile.reset(new std::ofstream(dumpName.c_str(),
                                   std::ios::out | std::ios::trunc));
  if (!*dumpFile) {
    dumpError = "Cannot create the draws dump " + dumpName;
    dumpFile.reset();
    return;
  }
  *dumpFile << std::setprecision(17);
}

qelUniformDrawGenerator::~qelUniformDrawGenerator() {}

void qelUniformDrawGenerator::setUniform(qelUniform* source) {
  uniform = source;
}

qelReal qelUniformDrawGenerator::draw(qelBoolean perVariable,
                                      unsigned long drawVariable,
                                      qelError*& err) {
  if (uniform == NULL) {
    err = new qelErrMiscError("No pseudo-random generator specified");
    WARNING(err->describe());
    return 0.0;
  }
  // A dump that was asked for and cannot be written stops the run: the
  // draws could not be replayed.
  if (!dumpError.empty()) {
    err = new qelErrMiscError(dumpError);
    WARNING(err->describe());
    return 0.0;
  }
  qelReal u = perVariable ? uniform->getUniform(drawVariable, err)
                          : uniform->getUniform(err);
  // Kept before the error check and the transform, so getZeroOneDraw gives the number behind the
  // latest draw, not a new one.
  lastUniform = u;
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelBoolean dumped = qelTRUE;
  // transform can clear the flag to keep a value out of the dump; the value is still returned.
  qelReal x = transform(u, dumped);
  if (dumped && dumpFile) {
    *dumpFile << x << '\n';
    if (!*dumpFile) {
      // The stored text makes later draws fail too, before they take a number from the source.
      dumpError = "Cannot write to the draws dump " + dumpName;
      dumpFile.reset();
      err = new qelErrMiscError(dumpError);
      WARNING(err->describe());
      return 0.0;
    }
  }
  return x;
}

// A second call does nothing, and draws made after closing are returned but no longer dumped.
void qelUniformDrawGenerator::closeDump(qelError*& err) {
  if (dumpFile) {
    qelCloseOutputFile(*dumpFile, dumpName, err);
    dumpFile.reset();
  }
}

qelReal qelUniformDrawGenerator::getNextValue(qelError*& err) {
  return draw(qelFALSE, 0, err);
}

qelReal qelUniformDrawGenerator::getNextValue(unsigned long drawVariable,
                                              qelError*& err) {
  return draw(qelTRUE, drawVariable, err);
}

// Gives 0.0 until a first draw has been made.
qelReal qelUniformDrawGenerator::getZeroOneDraw(qelError*& /*err*/) {
  return lastUniform;
}
