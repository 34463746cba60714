// Escaping of model texts for the LaTeX reports.

#include "qelLatexEscape.h"

// One pass over the source characters, so the backslashes and braces added here are not escaped
// again: a_b becomes a\_b.
qelString qelLatexEscape(const qelString& text) {
  qelString result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '_':
      case '$':
      case '&':
      case '%':
      case '#':
      case '{':
      case '}':
        result += '\\';
        result += c;
        break;
      // A backslash before ~ or ^ would be an accent command, and a double one a line break, hence
      // the named commands. The closing {} keeps following text out of the command name.
      case '~':
        result += "\\textasciitilde{}";
        break;
      case '^':
        result += "\\textasciicircum{}";
        break;
      case '\\':
        result += "\\textbackslash{}";
        break;
      default:
        result += c;
    }
  }
  return result;
}
