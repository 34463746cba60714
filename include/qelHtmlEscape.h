#ifndef qelHtmlEscape_h
#define qelHtmlEscape_h

#include "qelTypes.h"

/// A copy of text fit to stand in HTML content or in a quoted attribute:
/// "&", "<", ">" and the double quote become their character entities.
inline qelString qelHtmlEscape(const qelString& text) {
  qelString out;
  out.reserve(text.size());
  for (qelString::size_type i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += text[i];
    }
  }
  return out;
}

#endif
