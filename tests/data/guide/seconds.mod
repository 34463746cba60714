// The mixed logit of examples/mixed.mod with the times in seconds: the
// coefficient of time is sixty times smaller, and the default optimiser
// stalls on it (see docs/model-file.md, "When a run does not converge").
// Data: examples/mixed.dat

[Choice]
CHOICE

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_TIME_S      0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME [ B_TIME_S ] * TRAIN_SECONDS + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME [ B_TIME_S ] * SM_SECONDS + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME [ B_TIME_S ] * CAR_SECONDS + B_COST * CAR_CO

[Expressions]
one = 1
TRAIN_SECONDS = TRAIN_TT * 60
SM_SECONDS = SM_TT * 60
CAR_SECONDS = CAR_TT * 60

[Draws]
30

[Model]
$MNL
