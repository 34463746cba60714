// A mixed logit with two correlated normal coefficients, and weights
// that count every car traveller (group 3) twice.
// Data: examples/mixed.dat

[Choice]
CHOICE

[Weight]
1 + ( GROUP == 3 )

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_TIME_S      0.01    -10     10      0
B_COST        0       -10     10      0
B_COST_S      0.01    -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME { B_TIME_S } * TRAIN_TT + B_COST [ B_COST_S ] * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME { B_TIME_S } * SM_TT + B_COST [ B_COST_S ] * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME { B_TIME_S } * CAR_TT + B_COST [ B_COST_S ] * CAR_CO

[Expressions]
one = 1

[ParameterCovariances]
// Coefficient 1     Coefficient 2     Value  Lower  Upper  Status
B_TIME_B_TIME_S      B_COST_B_COST_S   0      -1     1      0

[Draws]
30

[Model]
$MNL
