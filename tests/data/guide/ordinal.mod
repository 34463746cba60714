// An ordinal logit: the column CHOICE is read as an ordered category
// (1, 2 or 3) of the latent difference between the two utilities; the
// sample of examples/mnl.dat was not drawn from such a model and only
// shows the syntax.
// Data: examples/mnl.dat

[Choice]
CHOICE

[Beta]
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
TAU_2         0       -10     10      0
TAU_3         1       -10     10      0

[Utilities]
1       Train   one            B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      one            B_TIME * SM_TT + B_COST * SM_CO

[Expressions]
one = 1

[OrdinalLogit]
// Interval  Threshold above which it is chosen
1            $NONE
2            TAU_2
3            TAU_3

[Model]
$OL
