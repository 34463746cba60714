// Nested logit of examples/nested.mod with a time coefficient per
// alternative, estimated on 210 rows of examples/nested.dat: a model whose
// curvature is weak in some directions, on which the default settings of
// the trust-region optimiser take hundreds of iterations.
// Data: examples/nested.dat

[ModelDescription]
"Nested logit, times per alternative, rows 1471 to 1680"

[Choice]
CHOICE

[Beta]
// Name        Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_TRAIN      0       -10     10      0
ASC_SM         0       -10     10      1
ASC_CAR        0       -10     10      0
B_TIME_TRAIN   0       -10     10      0
B_TIME_SM      0       -10     10      0
B_TIME_CAR     0       -10     10      0
B_COST         0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME_TRAIN * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME_SM * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME_CAR * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[Exclude]
( ID < 1471 ) + ( ID > 1680 )

[Mu]
// Value  Lower  Upper  Status
1         0.001  1      1

[NLNests]
// Name        Value  Lower  Upper  Status  Alternatives
PUBLIC         1.5    1      10     0       1 2
PRIVATE        1      1      10     1       3

[Model]
$NL
