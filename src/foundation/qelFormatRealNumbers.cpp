#include "qelFormatRealNumbers.h"

#include <locale>
#include <sstream>

#include "qelParameters.h"

namespace {

// One stream per thread, its locale set once: a report can write millions
// of numbers (the correlation tables of a model of 1,000 coefficients),
// and a stream made and given its locale for each one costs more than the
// formatting itself.
std::ostringstream& formattingStream() {
  thread_local std::ostringstream stream;
  thread_local bool classic = false;
  if (!classic) {
    stream.imbue(std::locale::classic());
    classic = true;
  }
  // The state of a new stream: no text, no error, default flags.
  stream.str(qelString());
  stream.clear();
  stream.flags(std::ios::dec | std::ios::skipws);
  return stream;
}

}  // namespace

qelString qelFormatRealNumbers::format(short scientific, short significantDigits,
                                       unsigned short digits, qelReal value) {
  std::ostringstream& str = formattingStream();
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
                static_cast<unsigned short>(digits),
                withoutNegativeZero(value));
}

qelString qelFormatRealNumbers::formatTTests(qelReal value) {
  long digits = qelParameters::the()->getgevDecimalDigitsTTest();
  long scientific = qelParameters::the()->getgevForceScientificNotation();
  return format(static_cast<short>(scientific), 0,
                static_cast<unsigned short>(digits),
                withoutNegativeZero(value));
}

qelString qelFormatRealNumbers::formatStats(qelReal value) {
  long digits = qelParameters::the()->getgevDecimalDigitsStats();
  return format(0, 0, static_cast<unsigned short>(digits), value);
}
