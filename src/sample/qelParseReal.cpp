#include "qelParseReal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

qelBoolean qelParseReal(const qelString& token, qelReal& value) {
  const qelString::size_type n = token.size();
  qelString::size_type i = 0;
  if (i < n && (token[i] == '+' || token[i] == '-')) {
    ++i;
  }
  qelString::size_type digits = 0;
  while (i < n && token[i] >= '0' && token[i] <= '9') {
    ++i;
    ++digits;
  }
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && token[i] >= '0' && token[i] <= '9') {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) {
    return qelFALSE;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) {
      ++i;
    }
    qelString::size_type expDigits = 0;
    while (i < n && token[i] >= '0' && token[i] <= '9') {
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) {
      return qelFALSE;
    }
  }
  if (i != n) {
    return qelFALSE;
  }
  // The form is checked; the conversion itself uses the classic locale so
  // that the point is the decimal separator whatever the process locale.
  std::istringstream str(token);
  str.imbue(std::locale::classic());
  qelReal x = 0.0;
  str >> x;
  if (str.fail() || !std::isfinite(x)) {
    return qelFALSE;
  }
  value = x;
  return qelTRUE;
}
