#ifndef qelStringUtils_h
#define qelStringUtils_h

#include <utility>
#include <vector>

#include "qelTypes.h"

/// Pads text with blanks to width: after the text when alignLeft is non-zero,
/// before it otherwise. A longer text is returned unchanged, never cut.
qelString fillWithBlanks(const qelString& text, unsigned long width,
                         short alignLeft);

/// Replaces every occurrence of pattern in *text by replacement. Occurrences
/// formed by a replacement with its neighbours are replaced too. An empty
/// pattern leaves the text unchanged; when the replacement contains the
/// pattern, each occurrence of the original text is replaced once, left to
/// right. A null text is ignored.
void replaceAll(qelString* text, qelString pattern, qelString replacement);

/// A copy of text with every blank replaced by "_".
qelString noSpace(const qelString& text);

/// The number of one-character insertions, deletions and replacements
/// that turn a into b, letters compared without regard to case.
unsigned long editDistance(const qelString& a, const qelString& b);

/// The candidates that a misspelt name most likely stands for: at most
/// `count` of the nearest ones, those within one edit of the nearest one;
/// none when even the nearest one is more than `limit` edits away.
std::vector<qelString> likelyMeantNames(
    const qelString& name, const std::vector<qelString>& candidates,
    unsigned long count, unsigned long limit);

/// The names joined as a list in words: "a", "a and b", "a, b and c"
/// (with `conjunction` "or": "a, b or c").
qelString joinNames(const std::vector<qelString>& names,
                    const char* conjunction = "and");

/// How a message names a direction by its members: a coefficient by its
/// name ("B_TIME"), several as "the combination of A, B and C".
qelString directionOfNames(const std::vector<qelString>& names);

/// `line` appended to *text on a line of its own (nothing where text is
/// null).
void appendLine(qelString* text, const qelString& line);

/// a and b written with the fewest significant digits, from 12 up to 17,
/// that set them apart (17 where even those write both alike): two
/// log-likelihoods of two points, each read as its own.
std::pair<qelString, qelString> writtenApart(qelReal a, qelReal b);

/// `value` in a stream's notation (printf's %g) with the fewest
/// significant digits, from the stream's default 6 up to 17, that give it
/// back when read as a double: "99999", "-999.9", "1e-08", "16777217"
/// (where six digits write "1.67772e+07"). A value that is not finite is
/// written as a stream writes it.
qelString textGivingBack(qelReal value);

/// `text` with one blank between its tokens and none around them, as a
/// user writes an expression ("2 * CAR_TT" for the infix text
/// " 2  *  CAR_TT ").
qelString withSingleBlanks(const qelString& text);

/// A number's text with its exponent as a user writes it: no "+" and no
/// leading zero ("1e-08" is "1e-8", "-9.99e+30" is "-9.99e30"; an
/// exponent of 0 is dropped).
qelString withPlainExponent(const qelString& text);

#endif
