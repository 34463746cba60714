// The logit of examples/logit.dat with B_Z * ZZ beside B_TIME * TIME,
// ZZ = TIME + 1e-8 of its spread times a draw (make_pair_1e8_box.py):
// the data determine B_TIME + B_Z, and B_Z's maximum along the pair lies
// at 4.5, inside the box that B_Z <= 5 closes.
// Data: pair-1e8-box.dat

[ModelDescription]
"A pair 1e-8 apart whose maximum along it lies inside the box"

[Choice]
CHOICE

[Beta]
// Name       Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_CAR       0       -10     10      1
ASC_BUS       0       -10     10      0
ASC_TRAIN     0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
B_Z           0       -10     5       0

[Utilities]
// Id   Name    Availability   Linear part of the utility
1       Car     one            ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1 + B_Z * ZZ_1
2       Bus     one            ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2 + B_Z * ZZ_2
3       Train   one            ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3 + B_Z * ZZ_3

[Expressions]
one = 1

[Model]
$MNL
