// The comment lines at the head of a generated file, shared by the writers
// of the rewritten specification and of the generated estimator's source.

#include "qelGeneratedFileHeader.h"

#include "qelAbsTime.h"
#include "qelVersion.h"

void qelWriteGeneratedFileHeader(std::ostream& out) {
  qelAbsTime now;
  now.setTimeOfDay();
  out << "// This file has automatically been generated." << std::endl;
  out << "// " << now.getTimeString(qelTsfFULL) << std::endl;
  out << "// " << qelVersion::the()->getCopyright() << std::endl;
  out << "// " << qelVersion::the()->getVersionInfoDate() << std::endl;
  out << "// " << qelVersion::the()->getVersionInfoAuthor() << std::endl;
  out << std::endl;
}
