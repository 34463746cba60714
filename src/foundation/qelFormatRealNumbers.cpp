#include "qelFormatRealNumbers.h"

#include <locale>
#include <sstream>

#include "qelParameters.h"

qelString qelFormatRealNumbers::format(short scientific, short significantDigits,
                                       unsigned short digits, qelReal value) {
  std::ostringstream str;
  str.imbue(std::locale::classic());
  if (scientific != 0) {
    str.setf(std::ios::scientific, std::ios::floatfield);
    str.setf(std::ios::showpos);
  } else if (significantDigits != 0) {
    str.setf(std::ios::showpoint);
  } else {
    str.setf(std::ios::fixed, std::ios::floatfield);
    str.setf(std::ios::showpoint);
  }
  str.precision(digits);
  str << value;
  return str.str();
}

qelString qelFormatRealNumbers::formatParameters(qelReal value) {
  long digits = qelParameters::the()->getgevSignificantDigitsParameters();
  long scientific = qelParameters::the()->getgevForceScientificNotation();
  return format(static_cast<short>(scientific), 1,
                static_cast<unsigned short>(digits), value);
}

qelString qelFormatRealNumbers::formatTTests(qelReal value) {
  long digits = qelParameters::the()->getgevDecimalDigitsTTest();
  long scientific = qelParameters::the()->getgevForceScientificNotation();
  return format(static_cast<short>(scientific), 0,
                static_cast<unsigned short>(digits), value);
}

qelString qelFormatRealNumbers::formatStats(qelReal value) {
  long digits = qelParameters::the()->getgevDecimalDigitsStats();
  return format(0, 0, static_cast<unsigned short>(digits), value);
}
