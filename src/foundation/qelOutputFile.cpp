// The closing of an output file, where a write that failed is reported.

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
