// The load of a logit's rows through 16 named expressions, a weight and an
// exclusion, as users write them: scalings, dummies of comparisons, a cost
// that tests the missing-value code, a product of dummies. With
// BTRMaxIter = 0 (load.par) the run is the load.
// Data: rows.py 200000 load.dat

[Choice]
CHOICE

[Beta]
// Name       Value   Lower   Upper   Status (0 = estimated, 1 = fixed)
ASC_CAR       0       -10     10      1
ASC_BUS       0       -10     10      0
ASC_TRAIN     0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0
B_RICH        0       -10     10      0
B_EARLY       0       -10     10      0
B_SHORT       0       -10     10      0

[Utilities]
// Id   Name    Availability   Linear part of the utility
1       Car     one            ASC_CAR * one + B_TIME * T1 + B_COST * C1 + B_SHORT * SHORT_1
2       Bus     one            ASC_BUS * one + B_TIME * T2 + B_COST * C2 + B_RICH * RICH + B_SHORT * SHORT_2
3       Train   one            ASC_TRAIN * one + B_TIME * T3 + B_COST * C3 + B_EARLY * EARLY + B_SHORT * SHORT_3

[Expressions]
one = 1
T1 = TIME_1 / 100
T2 = TIME_2 / 100
T3 = TIME_3 / 100
C1 = COST_1 / 10
C2 = ( COST_2 != 99999 ) * COST_2 / 10
C3 = COST_3 / 10
RICH = ( INC > 50000 )
EARLY = ( DEP < 61201.5 )
SHORT_1 = ( TIME_1 < 30 )
SHORT_2 = ( TIME_2 < 30 ) * ( COST_2 != 99999 )
SHORT_3 = ( TIME_3 < 30 )
LOG_INC = log( INC )
INC_K = INC / 1000
LATE = ( DEP >= 61203.0 ) * ( PURPOSE != 2 )
WEIGHT = WT * ( 1 + LATE )

[Weight]
WEIGHT

[Exclude]
( PURPOSE == 4 ) * ( INC_K < 20 )

[Model]
$MNL
