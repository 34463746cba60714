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

#endif
