#include "qelCppLiteral.h"

#include <iomanip>
#include <locale>
#include <sstream>

qelString qelCppLiteral(qelReal value) {
  std::ostringstream str;
  str.imbue(std::locale::classic());
  str << std::setprecision(17) << value;
  qelString text = str.str();
  if (text.find_first_of(".eE") == qelString::npos) {
    text += ".0";
  }
  return text;
}

qelString qelCppRealArray(const qelString& name, unsigned long size) {
  return "qelReal " + name + "[" + std::to_string(size == 0 ? 1 : size) + "] ;";
}
