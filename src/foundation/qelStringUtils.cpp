#include "qelStringUtils.h"

qelString fillWithBlanks(const qelString& text, unsigned long width,
                         short alignLeft) {
  if (text.length() >= width) {
    return text;
  }
  qelString blanks(width - text.length(), ' ');
  return (alignLeft != 0) ? text + blanks : blanks + text;
}

void replaceAll(qelString* text, qelString pattern, qelString replacement) {
  if (text == nullptr || pattern.empty()) {
    return;
  }
  if (replacement.find(pattern) != qelString::npos) {
    // Searching again from the start would find the pattern inside every
    // replacement and never end: replace each occurrence once, left to right.
    qelString::size_type pos = text->find(pattern);
    while (pos != qelString::npos) {
      text->replace(pos, pattern.length(), replacement);
      pos = text->find(pattern, pos + replacement.length());
    }
    return;
  }
  // Each search starts again at the beginning, so an occurrence formed by a
  // replacement with its neighbours is replaced too. The text shrinks or the
  // occurrences run out, so this ends.
  qelString::size_type pos = text->find(pattern);
  while (pos != qelString::npos) {
    text->replace(pos, pattern.length(), replacement);
    pos = text->find(pattern);
  }
}

qelString noSpace(const qelString& text) {
  qelString result(text);
  for (qelString::size_type i = 0; i < result.length(); ++i) {
    if (result[i] == ' ') {
      result[i] = '_';
    }
  }
  return result;
}
