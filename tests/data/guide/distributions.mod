// A mixed logit whose time coefficient is uniformly distributed between
// B_TIME - B_TIME_S and B_TIME + B_TIME_S, and is zero for one traveller
// in five; its distribution is transformed by two SNP terms.
// Data: examples/mixed.dat

[Choice]
CHOICE

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_TIME_S      0.01    -10     10      0
B_COST        0       -10     10      0
SNP_1         0       -10     10      0
SNP_2         0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME { B_TIME_S } * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME { B_TIME_S } * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME { B_TIME_S } * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[MassAtZero]
B_TIME_B_TIME_S   0.2

[SNP]
B_TIME_B_TIME_S   1 SNP_1   2 SNP_2

[Draws]
30

[Model]
$MNL
