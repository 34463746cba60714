// Multinomial logit with six alternatives on 214 generated rows: a
// constant and four attributes for each of the first five alternatives,
// the sixth the base. The attributes lie between 9 and 10, so that each
// nearly repeats its alternative's constant, and alternative 5 is chosen
// by one row: its constant ends far out (near -44). The model is
// identified, if weakly: the smallest singular value of the equilibrated
// Hessian at the estimates is about 1.6e-4.

[Choice]
CHOICE

[Beta]
ASC1 0 -1000 1000 0
B11 0 -1000 1000 0
B12 0 -1000 1000 0
B13 0 -1000 1000 0
B14 0 -1000 1000 0
ASC2 0 -1000 1000 0
B21 0 -1000 1000 0
B22 0 -1000 1000 0
B23 0 -1000 1000 0
B24 0 -1000 1000 0
ASC3 0 -1000 1000 0
B31 0 -1000 1000 0
B32 0 -1000 1000 0
B33 0 -1000 1000 0
B34 0 -1000 1000 0
ASC4 0 -1000 1000 0
B41 0 -1000 1000 0
B42 0 -1000 1000 0
B43 0 -1000 1000 0
B44 0 -1000 1000 0
ASC5 0 -1000 1000 0
B51 0 -1000 1000 0
B52 0 -1000 1000 0
B53 0 -1000 1000 0
B54 0 -1000 1000 0

[Utilities]
1 A1 one ASC1 * one + B11 * X11 + B12 * X12 + B13 * X13 + B14 * X14
2 A2 one ASC2 * one + B21 * X21 + B22 * X22 + B23 * X23 + B24 * X24
3 A3 one ASC3 * one + B31 * X31 + B32 * X32 + B33 * X33 + B34 * X34
4 A4 one ASC4 * one + B41 * X41 + B42 * X42 + B43 * X43 + B44 * X44
5 A5 one ASC5 * one + B51 * X51 + B52 * X52 + B53 * X53 + B54 * X54
6 A6 one $NONE

[Expressions]
one = 1

[Model]
$MNL
