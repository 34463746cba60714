#ifndef qelGeneratedFileHeader_h
#define qelGeneratedFileHeader_h

#include <ostream>

/// Writes the comment lines that head a file the system generates (the
/// rewritten specification, the generated estimator's source): that it was
/// generated, the local time, the copyright, the version with its build
/// date and the author, then an empty line.
void qelWriteGeneratedFileHeader(std::ostream& out);

#endif
