// The logit of examples/logit.mod on aggregate observations: rows 1 and
// 2 form the first aggregate observation, rows 3 and 4 the second, and
// so on, each row with the weight one half within its aggregate.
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
1       Car     one            ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1
2       Bus     one            ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2
3       Train   one            ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3

[Expressions]
one = 1

[AggregateLast]
ID % 2 == 0

[AggregateWeight]
0.5

[Model]
$MNL
