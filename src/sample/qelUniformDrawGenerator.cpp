#include "qelUniformDrawGenerator.h"

#include <iomanip>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelFileNames.h"
#include "qelParameters.h"
#include "qelUniform.h"

qelUniformDrawGenerator::qelUniformDrawGenerator(
    qelString (qelFileNames::*dumpNameOf)(qelError*& err))
    : uniform(NULL), dumpFile(NULL), lastUniform(0.0) {
  if (qelParameters::the()->getgevDumpDrawsOnFile() != 0) {
    qelError* err = NULL;
    qelString dumpName = (qelFileNames::the()->*dumpNameOf)(err);
    delete err;
    dumpFile = new std::ofstream(dumpName.c_str(),
                                 std::ios::out | std::ios::trunc);
    if (!*dumpFile) {
      WARNING("Cannot create the draws dump " << dumpName);
    }
    *dumpFile << std::setprecision(17);
  }
}

qelUniformDrawGenerator::~qelUniformDrawGenerator() {
  if (dumpFile != NULL) {
    dumpFile->close();
    delete dumpFile;
    dumpFile = NULL;
  }
}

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
  qelReal u = perVariable ? uniform->getUniform(drawVariable, err)
                          : uniform->getUniform(err);
  lastUniform = u;
  if (err != NULL) {
    WARNING(err->describe());
    return 0.0;
  }
  qelBoolean dumped = qelTRUE;
  qelReal x = transform(u, dumped);
  if (dumped && dumpFile != NULL) {
    *dumpFile << x << std::endl;
  }
  return x;
}

qelReal qelUniformDrawGenerator::getNextValue(qelError*& err) {
  return draw(qelFALSE, 0, err);
}

qelReal qelUniformDrawGenerator::getNextValue(unsigned long drawVariable,
                                              qelError*& err) {
  return draw(qelTRUE, drawVariable, err);
}

qelReal qelUniformDrawGenerator::getZeroOneDraw(qelError*& /*err*/) {
  return lastUniform;
}
