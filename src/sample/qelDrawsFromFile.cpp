/*
 * Serves numbers from a text file one at a time, separated by white space and taken in file order.
 * getNextValue reads a number and remembers it; getZeroOneDraw then maps the remembered number to
 * the unit interval without reading, so it belongs after a successful getNextValue. A failed read
 * returns 0.0 with err set and leaves the remembered number as it was.
 */
#include "qelDrawsFromFile.h"

#include <sstream>

#include "qelDisplay.h"
#include "qelErrMiscError.h"
#include "qelNormal.h"
#include "qelParseReal.h"

qelDrawsFromFile::qelDrawsFromFile(const qelString& name, qelDistribType k,
                                   qelError*& err)
    : fileName(name), kind(k), valuesRead(0), lastValue(0.0) {
  drawsFile.open(fileName.c_str(), std::ios::in);
  if (!drawsFile) {
    err = new qelErrMiscError("Error in opening " + fileName);
    WARNING(err->describe());
  }
}

qelDrawsFromFile::~qelDrawsFromFile() {}

qelReal qelDrawsFromFile::getNextValue(qelError*& err) {
  qelString token;
  if (!(drawsFile >> token)) {
    err = new qelErrMiscError("End of file detected in " + fileName);
    WARNING(err->describe());
    return 0.0;
  }
  qelReal x = 0.0;
  if (!qelParseReal(token, x)) {
    std::ostringstream str;
    str << "Value " << (valuesRead + 1) << " of " << fileName << ", \""
        << token << "\", is not a number";
    err = new qelErrMiscError(str.str());
    WARNING(err->describe());
    // The source stays stopped: a later request meets no number either.
    drawsFile.setstate(std::ios::failbit);
    return 0.0;
  }
  ++valuesRead;
  lastValue = x;
  return x;
}

qelReal qelDrawsFromFile::getZeroOneDraw(qelError*& err) {
  if (kind == NORMAL_DIST) {
    qelNormalCdf phi;
    return phi(lastValue, err);
  }
  // Any other kind is mapped linearly from [-1, 1]: -1 gives 0, 0.5 gives 0.75 and 1 gives 1.
  return (lastValue + 1.0) / 2.0;
}
