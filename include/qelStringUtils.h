#ifndef qelStringUtils_h
#define qelStringUtils_h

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

#endif
