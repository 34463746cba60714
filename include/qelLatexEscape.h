#ifndef qelLatexEscape_h
#define qelLatexEscape_h

#include "qelTypes.h"

/// The text with LaTeX's special characters written so that LaTeX prints
/// them: _ $ & % # { } become \_ \$ \& \% \# \{ \}, and ~ ^ \ become
/// \textasciitilde{}, \textasciicircum{} and \textbackslash{}. For texts
/// from the model (names, expressions) placed into a LaTeX report.
qelString qelLatexEscape(const qelString& text);

#endif
