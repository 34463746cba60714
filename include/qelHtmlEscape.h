#ifndef qelHtmlEscape_h
#define qelHtmlEscape_h

#include "qelTypes.h"

/// The text with HTML's markup characters written as character
/// references: < > & " become &lt; &gt; &amp; &quot;. For texts from the
/// model, the data or the run (names, expressions, file names,
/// descriptions) placed into an HTML report.
qelString qelHtmlEscape(const qelString& text);

#endif
