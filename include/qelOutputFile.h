#ifndef qelOutputFile_h
#define qelOutputFile_h

#include <fstream>

#include "qelTypes.h"

class qelError;

/// Closes an output file and tells whether everything written reached it:
/// a full disk shows at the latest here, when the last buffered bytes are
/// written. On failure `err` is set (and reported) to "Error while writing
/// the file " and the name, unless it already holds an error.
qelBoolean qelCloseOutputFile(std::ofstream& out, const qelString& fileName,
                              qelError*& err);

/// The warning of a debug file (a file for the user's inspection, whose
/// loss does not stop the run) that could not be written: "The ", `what`,
/// " could not be written to " and the name.
void qelWarnDebugFileNotWritten(const qelString& what,
                                const qelString& fileName);

/// Closes a debug file and warns as above, naming the file, when it was
/// not opened or when what was written did not all reach it (a full disk
/// shows at the latest when the last bytes are written). True when the
/// file is whole.
qelBoolean qelCloseDebugFile(std::ofstream& out, const qelString& fileName,
                             const qelString& what);

#endif
