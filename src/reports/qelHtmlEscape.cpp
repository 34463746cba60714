// Escaping of texts placed into the HTML reports.

#include "qelHtmlEscape.h"

// Copies the text one character at a time, turning the four HTML special characters into entities;
// a second pass would escape the new ampersands again.
qelString qelHtmlEscape(const qelString& text) {
  qelString result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '&':
        result += "&amp;";
        break;
      case '"':
        result += "&quot;";
        break;
      default:
        result += c;
    }
  }
  return result;
}
