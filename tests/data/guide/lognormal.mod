// A panel mixed logit with a lognormal cost coefficient, written in
// [GeneralizedUtilities]: the cost coefficient of a traveller is
// -exp(LMU + LSIG * x), x a standard normal draw: the log of its magnitude
// has mean LMU and standard deviation LSIG. The time coefficient is
// normal, written in [Utilities]. examples/panel.dat was drawn with a time
// coefficient of mean -0.012 and spread 0.01, a cost coefficient of
// -0.010 for all (LMU = log(0.010) = -4.61, LSIG = 0) and a scale of 0.8
// for the car travellers, which this model leaves out.
// Data: examples/panel.dat

[ModelDescription]
"Panel mixed logit: normal time and lognormal cost coefficients"

[Choice]
CHOICE

[Beta]
// Name       Value       Lower   Upper   Status
LMU           -4.5        -10     10      0
LSIG          0.5         -10     10      0
ASC_TRAIN     -0.5        -10     10      0
ASC_SM        0           -10     10      1
ASC_CAR       0.25        -10     10      0
B_TIME        -0.015625   -10     10      0
B_TIME_S      0.0078125   -10     10      0

[GeneralizedUtilities]
// Id   The part of the utility that is not linear in the coefficients
1       - exp( LMU [ LSIG ] ) * TRAIN_CO
2       - exp( LMU [ LSIG ] ) * SM_CO
3       - exp( LMU [ LSIG ] ) * CAR_CO

[Utilities]
// Id   Name    Availability   Linear part of the utility
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME [ B_TIME_S ] * TRAIN_TT
2       SM      SM_AV          ASC_SM * one + B_TIME [ B_TIME_S ] * SM_TT
3       Car     CAR_AV         ASC_CAR * one + B_TIME [ B_TIME_S ] * CAR_TT

[Expressions]
one = 1

[PanelData]
ID
LMU_LSIG
B_TIME_B_TIME_S

[Draws]
30

[Model]
$MNL
