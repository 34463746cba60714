// The closing of an output file, where a write that failed is reported:
// an error for a file of results, a warning for a debug file.

#include "qelOutputFile.h"

#include "qelDisplay.h"
#include "qelErrMiscError.h"

qelBoolean qelCloseOutputFile(std::ofstream& out, const qelString& fileName,
                              qelError*& err) {
  const bool opened = out.is_open();
  if (opened) {
    out.close();
  }
  if (opened && !out.fail()) {
    return qelTRUE;
  }
  if (err == NULL) {
    err = new qelErrMiscError("Error while writing the file " + fileName);
    WARNING(err->describe());
  }
  return qelFALSE;
}

void qelWarnDebugFileNotWritten(const qelString& what,
                                const qelString& fileName) {
  WARNING("The " << what << " could not be written to " << fileName);
}

qelBoolean qelCloseDebugFile(std::ofstream& out, const qelString& fileName,
                             const qelString& what) {
  const bool opened = out.is_open();
  if (opened) {
    out.close();
  }
  if (opened && !out.fail()) {
    return qelTRUE;
  }
  qelWarnDebugFileNotWritten(what, fileName);
  return qelFALSE;
}
