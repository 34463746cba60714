// Panel mixed logit: each individual (column ID) keeps one value of the
// random time coefficient over all of its observations.
// Data: panel.dat (make_samples.py gives the true values)

[ModelDescription]
"Panel mixed logit: one time coefficient per traveller, two scale groups"

[Choice]
CHOICE

[Beta]
// The spread of the time coefficient starts small and positive, in the
// units of the time (per minute).
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_TIME_S      0.01    -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME [ B_TIME_S ] * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME [ B_TIME_S ] * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME [ B_TIME_S ] * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[PanelData]
ID
B_TIME_B_TIME_S

[Group]
// Rail travellers are group 2, car travellers group 3; the utilities of
// group 3 are multiplied by its estimated scale.
GROUP

[Scale]
// Group  Value  Lower  Upper  Status
2         1      1      1      1
3         1      0.5    2      0

[Draws]
// Draws per traveller for the simulated probabilities.
30

[Model]
$MNL
