// The multinomial logit of examples/logit.mod with frequency weights: each
// of the rows 1 to 1000 stands for two travellers, as if it were written
// twice in the data file.
// Data: examples/logit.dat

[ModelDescription]
"Multinomial logit, rows 1 to 1000 of weight 2"

[Choice]
CHOICE

[Weight]
1 + ( ID <= 1000 )

[Beta]
// Name       Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_CAR       0       -10     10      1
ASC_BUS       0       -10     10      0
ASC_TRAIN     0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
// Id   Name    Availability   Linear part of the utility
1       Car     one            ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1
2       Bus     one            ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2
3       Train   one            ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3

[Expressions]
one = 1

[Model]
$MNL
