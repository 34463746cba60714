#include "qelStringUtils.h"

#include <algorithm>
#include <cctype>
#include <numeric>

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

unsigned long editDistance(const qelString& a, const qelString& b) {
  // One row of the dynamic programme at a time: row[j] is the distance
  // between the first i characters of a and the first j of b.
  std::vector<unsigned long> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0UL);
  for (size_t i = 1; i <= a.size(); ++i) {
    unsigned long diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) ==
          std::tolower(static_cast<unsigned char>(b[j - 1]));
      const unsigned long replaced = diagonal + (same ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min(replaced, std::min(row[j], row[j - 1]) + 1);
    }
  }
  return row[b.size()];
}

std::vector<qelString> nearestNames(const qelString& name,
                                    const std::vector<qelString>& candidates,
                                    unsigned long count) {
  std::vector<std::pair<unsigned long, size_t> > ranked;
  for (size_t k = 0; k < candidates.size(); ++k) {
    ranked.push_back(std::make_pair(editDistance(name, candidates[k]), k));
  }
  std::stable_sort(ranked.begin(), ranked.end());
  std::vector<qelString> nearest;
  for (size_t k = 0; k < ranked.size() && k < count; ++k) {
    nearest.push_back(candidates[ranked[k].second]);
  }
  return nearest;
}

std::vector<qelString> likelyMeantNames(
    const qelString& name, const std::vector<qelString>& candidates,
    unsigned long count, unsigned long limit) {
  std::vector<qelString> nearest = nearestNames(name, candidates, count);
  if (nearest.empty()) return nearest;
  const unsigned long best = editDistance(name, nearest.front());
  if (best > limit) return std::vector<qelString>();
  while (editDistance(name, nearest.back()) > best + 1) nearest.pop_back();
  return nearest;
}

qelString joinNames(const std::vector<qelString>& names,
                    const char* conjunction) {
  const qelString last = qelString(" ") + conjunction + " ";
  qelString text;
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += (k + 1 == names.size()) ? last : qelString(", ");
    text += names[k];
  }
  return text;
}
