// A uniform random coefficient (B_TIME) that holds a covariance with a
// normal one: the reading ends with the coefficient's warning and status -1.

[Choice]
CHOICE

[Beta]
ASC_SM        0       -10     10      1
B_TIME        0       -10     10      0
B_TIME_S      0.01    -10     10      0
B_COST        0       -10     10      0
B_COST_S      0.01    -10     10      0

[Utilities]
1       Train   one     B_TIME { B_TIME_S } * TT + B_COST [ B_COST_S ] * CO
2       SM      one     ASC_SM * one + B_TIME { B_TIME_S } * TT2 + B_COST [ B_COST_S ] * CO

[Expressions]
one = 1
TT = 2
TT2 = 3
CO = 4

[ParameterCovariances]
B_TIME_B_TIME_S      B_COST_B_COST_S   0      -1     1      0

[Draws]
30

[Model]
$MNL
