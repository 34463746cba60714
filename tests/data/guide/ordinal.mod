// An ordinal logit: the column CHOICE is read as an ordered category
// (1, 2 or 3) of the latent difference between the two utilities, times
// and costs per 100 minutes and francs; the sample of examples/mnl.dat was
// not drawn from such a model and only shows the syntax (rating.mod is an
// ordinal logit on a sample drawn from one).
// Data: examples/mnl.dat

[Choice]
CHOICE

[Beta]
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
TAU_2         0       -10     10      0
TAU_3         1       -10     10      0

[Utilities]
1       Train   one            B_TIME * TRAIN_TT_100 + B_COST * TRAIN_CO_100
2       SM      one            B_TIME * SM_TT_100 + B_COST * SM_CO_100

[Expressions]
one = 1
TRAIN_TT_100 = TRAIN_TT / 100
TRAIN_CO_100 = TRAIN_CO / 100
SM_TT_100 = SM_TT / 100
SM_CO_100 = SM_CO / 100

[OrdinalLogit]
// Interval  Threshold above which it is chosen
1            $NONE
2            TAU_2
3            TAU_3

[Model]
$OL
