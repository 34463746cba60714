// The logit of examples/logit.mod with the times in hours, made by one
// $LOOP entry for the three alternatives.
// Data: examples/logit.dat

[Choice]
CHOICE

[Beta]
ASC_CAR       0       -10     10      1
ASC_BUS       0       -10     10      0
ASC_TRAIN     0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Car     one            ASC_CAR * one + B_TIME * HOURS_1 + B_COST * COST_1
2       Bus     one            ASC_BUS * one + B_TIME * HOURS_2 + B_COST * COST_2
3       Train   one            ASC_TRAIN * one + B_TIME * HOURS_3 + B_COST * COST_3

[Expressions]
one = 1
$LOOP { ALT 1 3 1 } HOURS_ALT = TIME_ALT / 60

[Model]
$MNL
