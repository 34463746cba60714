// Sections that are read and checked but that no model of this version
// estimates: a regression and duration sub-model, a GEV parameter and the
// obsolete number of data columns. They change no estimate.
// Data: examples/mixed.dat

[Choice]
CHOICE

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
B_ACQ         0       -10     10      1
SIGMA_ACQ     1       0       10      1
B_DURATION    1       0       10      1
B_GEV         0       -10     10      1

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[RegressionModels]
TRAIN_TT
$ACQ = B_ACQ * TRAIN_CO
$SIGMA_ACQ = SIGMA_ACQ

[DurationModelGamma]
SM_TT B_DURATION

[GeneralizedExtremeValue]
B_GEV

[DataFile]
$COLUMNS = 13

[Model]
$MNL
