#ifndef qelAlwaysInline_h
#define qelAlwaysInline_h

/// A step of a pass that runs once per row, observation or draw, inlined
/// into its one caller whatever the compiler's own weighing: as a call, it
/// would add its prologue and epilogue to every row.
#define QEL_ALWAYS_INLINE inline __attribute__((always_inline))

#endif
