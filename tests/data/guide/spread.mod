// The mixed logit of examples/mixed.mod with its random time coefficient
// in a Box-Cox transform of the times (LAMBDA estimated), in
// [GeneralizedUtilities]: its spread B_TIME_S, started at 0.01, ends
// negative (see docs/model-file.md, "Halton draws, and what a number of
// draws costs").
// Data: examples/mixed.dat

[ModelDescription]
"Mixed logit with a Box-Cox transform of time"

[Choice]
CHOICE

[Beta]
// Name       Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_TIME_S      0.01    -10     10      0
B_COST        0       -10     10      0
LAMBDA        1       -3      3       0

[Utilities]
// Id   Name    Availability   Linear part of the utility
1       Train   TRAIN_AV       ASC_TRAIN * one + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_COST * CAR_CO

[GeneralizedUtilities]
1       B_TIME [ B_TIME_S ] * ( ( TRAIN_TT / 100 ) ^ LAMBDA - 1 ) / LAMBDA
2       B_TIME [ B_TIME_S ] * ( ( SM_TT / 100 ) ^ LAMBDA - 1 ) / LAMBDA
3       B_TIME [ B_TIME_S ] * ( ( CAR_TT / 100 ) ^ LAMBDA - 1 ) / LAMBDA

[Expressions]
one = 1

[Draws]
30

[Model]
$MNL
