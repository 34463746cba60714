/*
 * Produces pieces of C++ source text: number literals, array declarations and ready-made
 * statements written to a stream. The emitted statements use names such as input and
 * sizeAttributes, which the surrounding generated code must declare.
 */
#include "qelCppLiteral.h"

#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

qelString qelCppLiteral(qelReal value) {
  std::ostringstream str;
  // The classic locale ensures a point as decimal mark and no digit grouping, whatever the global
  // locale is.
  str.imbue(std::locale::classic());
  // Seventeen significant digits let a double be read back exactly; 0.1 becomes
  // 0.10000000000000001.
  str << std::setprecision(17) << value;
  qelString text = str.str();
  // A bare 3 would be an integer literal, so it becomes 3.0; 1e+20 is already floating point.
  if (text.find_first_of(".eE") == qelString::npos) {
    text += ".0";
  }
  return text;
}

qelString qelCppTrimmed(const qelString& text) {
  const std::size_t b = text.find_first_not_of(" \t");
  if (b == qelString::npos) return qelString();
  const std::size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

qelString qelCppRealArray(const qelString& name, unsigned long size) {
  // C++ has no arrays of length zero, so size 0 declares one element.
  return "qelReal " + name + "[" + std::to_string(size == 0 ? 1 : size) + "] ;";
}

void qelCppLargestIndividual(std::ostream& out) {
  out << "  unsigned long largestIndividual = 0 ;" << std::endl;
  out << "  for (unsigned long walked = "
         "input->blockStarts[input->firstBlock] ;"
      << std::endl;
  // The emitted loop excludes the start of endBlock.
  out << "       walked < input->blockStarts[input->endBlock] ;" << std::endl;
  out << "       ++walked) {" << std::endl;
  out << "    const qelIndividualData* item = input->items[walked] ;"
      << std::endl;
  out << "    if (item != NULL && item->theObservations.size() > "
         "largestIndividual) {"
      << std::endl;
  out << "      largestIndividual = item->theObservations.size() ;"
      << std::endl;
  out << "    }" << std::endl;
  out << "  }" << std::endl;
}

void qelCppSizeAttribute(std::ostream& out, const std::string& indent) {
  out << indent << "const qelReal* sizeShift = qelSample::shiftsInUse() ;"
      << std::endl;
  out << indent
      << "const auto sizeAttribute = [sizeAttributes, sizeShift](unsigned "
         "long a) {"
      << std::endl;
  out << indent << "  return (sizeShift == NULL) ? sizeAttributes[a].value : "
         "sizeAttributes[a].value + sizeShift[a] ;"
      << std::endl;
  out << indent << "} ;" << std::endl;
}
