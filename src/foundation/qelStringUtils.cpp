#include "qelStringUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <sstream>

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

namespace {

qelString lowerCase(const qelString& text) {
  qelString lower(text);
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// The edit distance of two lower-case texts when it is at most `bound`,
// otherwise some value above `bound`: the distance is at least the
// difference of the lengths, and the smallest entry of a row of the
// dynamic programme never decreases from one row to the next.
unsigned long boundedDistance(const qelString& a, const qelString& b,
                              unsigned long bound) {
  const size_t longer = std::max(a.size(), b.size());
  const size_t shorter = std::min(a.size(), b.size());
  if (longer - shorter > bound) {
    return bound + 1;
  }
  // One row at a time: row[j] is the distance between the first i
  // characters of a and the first j of b.
  std::vector<unsigned long> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0UL);
  for (size_t i = 1; i <= a.size(); ++i) {
    unsigned long diagonal = row[0];
    row[0] = i;
    unsigned long smallest = row[0];
    const char letter = a[i - 1];
    for (size_t j = 1; j <= b.size(); ++j) {
      const unsigned long replaced = diagonal + (letter == b[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min(replaced, std::min(row[j], row[j - 1]) + 1);
      smallest = std::min(smallest, row[j]);
    }
    if (smallest > bound) {
      return bound + 1;
    }
  }
  return row[b.size()];
}

}  // namespace

unsigned long editDistance(const qelString& a, const qelString& b) {
  return boundedDistance(lowerCase(a), lowerCase(b),
                         static_cast<unsigned long>(std::max(a.size(), b.size())));
}

std::vector<qelString> likelyMeantNames(
    const qelString& name, const std::vector<qelString>& candidates,
    unsigned long count, unsigned long limit) {
  // The names kept are the first `count` of the nearest, those within one
  // edit of the nearest, which is at most `limit` away: no candidate
  // farther than limit + 1 edits is kept, and none is measured past that.
  const unsigned long bound =
      limit < std::numeric_limits<unsigned long>::max() ? limit + 1 : limit;
  const qelString lowerName = lowerCase(name);
  std::vector<std::pair<unsigned long, size_t> > ranked;
  for (size_t k = 0; k < candidates.size(); ++k) {
    const unsigned long d =
        boundedDistance(lowerName, lowerCase(candidates[k]), bound);
    if (d <= bound) ranked.push_back(std::make_pair(d, k));
  }
  std::stable_sort(ranked.begin(), ranked.end());
  std::vector<qelString> nearest;
  if (ranked.empty() || ranked.front().first > limit) return nearest;
  const unsigned long best = ranked.front().first;
  for (size_t k = 0; k < ranked.size() && k < count; ++k) {
    if (ranked[k].first > best + 1) break;
    nearest.push_back(candidates[ranked[k].second]);
  }
  return nearest;
}

void appendLine(qelString* text, const qelString& line) {
  if (text == nullptr) return;
  if (!text->empty()) *text += "\n";
  *text += line;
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

qelString directionOfNames(const std::vector<qelString>& names) {
  if (names.size() == 1) return names.front();
  return "the combination of " + joinNames(names);
}

std::pair<qelString, qelString> writtenApart(qelReal a, qelReal b) {
  // As a stream writes a double at a precision (printf's %.*g, which
  // to_chars in the general format gives too), without a stream for each
  // precision tried.
  char first[40];
  char second[40];
  const auto written = [](char* into, std::size_t size, qelReal v,
                          int digits) {
    const std::to_chars_result r = std::to_chars(
        into, into + size - 1, v, std::chars_format::general, digits);
    *r.ptr = '\0';
  };
  // Two equal numbers are written alike at every precision: at the last.
  for (int digits = (a == b ? 17 : 12); digits <= 17; ++digits) {
    written(first, sizeof first, a, digits);
    written(second, sizeof second, b, digits);
    if (std::strcmp(first, second) != 0) break;
  }
  return {qelString(first), qelString(second)};
}

qelString textGivingBack(qelReal value) {
  char text[40];
  for (int digits = 6; digits <= 17; ++digits) {
    const std::to_chars_result r = std::to_chars(
        text, text + sizeof text - 1, value, std::chars_format::general,
        digits);
    *r.ptr = '\0';
    qelReal back = 0.0;
    const char* end = r.ptr;
    if (!std::isfinite(value) ||
        (std::from_chars(text, end, back).ptr == end && back == value)) {
      break;
    }
  }
  return qelString(text);
}

qelString withSingleBlanks(const qelString& text) {
  std::istringstream tokens(text);
  qelString written;
  for (qelString token; tokens >> token;) {
    written += (written.empty() ? "" : " ") + token;
  }
  return written;
}

qelString withPlainExponent(const qelString& text) {
  const qelString::size_type e = text.find_first_of("eE");
  if (e == qelString::npos) return text;
  qelString::size_type digits = e + 1;
  qelString sign;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
    if (text[digits] == '-') sign = "-";
    ++digits;
  }
  const qelString::size_type first = text.find_first_not_of('0', digits);
  if (first == qelString::npos) return text.substr(0, e);
  return text.substr(0, e + 1) + sign + text.substr(first);
}
