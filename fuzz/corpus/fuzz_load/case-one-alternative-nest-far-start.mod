// examples/crossnested.mod with a nest CARN that holds Car alone, started at 5; run on examples/crossnested.dat under KES
// Cross-nested logit model: Swissmetro belongs to the public transport nest
// and to a nest of fast modes shared with the car.
// Data: crossnested.dat (make_samples.py gives the true values)

[ModelDescription]
"Cross-nested logit: SM in the public transport nest and in the fast nest"

[Choice]
CHOICE

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
ASC_CAR       0       -10     10      0
B_TIME        0       -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_TIME * CAR_TT + B_COST * CAR_CO

[Expressions]
one = 1

[Mu]
1 0.001 1 1

[CNLNests]
// Name    Value  Lower  Upper  Status
PUBLIC     1.5    1      10     0
FAST       1.5    1      10     0
CARN       5    1      10     0

[CNLAlpha]
// Alternative  Nest     Value  Lower  Upper  Status
// SM belongs half to each nest. Its two alphas are fixed: raising both
// by one factor changes the probabilities as a higher constant of SM
// would, so that with the constants of train and car estimated only
// their ratio can be, and this sample is too small for it.
Train           PUBLIC   1      0      1      1
SM              PUBLIC   0.5    0      1      1
SM              FAST     0.5    0      1      1
Car             FAST     0.5    0      1      1
Car             CARN     0.5    0      1      1

[Model]
$CNL
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	3	4	3	1	1	1	197	64	111	156	132	47
2	2	1	2	1	1	1	100	88	66	20	244	62
3	3	3	2	1	1	1	239	127	69	115	52	51
4	2	2	3	1	1	1	151	60	93	22	235	115
5	2	2	3	1	1	1	180	29	38	137	183	52
6	2	1	2	1	1	0	197	82	64	98	0	0
7	2	3	3	1	1	1	173	86	46	141	168	75
8	2	2	3	1	1	1	138	81	55	111	61	77
9	3	3	3	1	1	1	103	108	93	155	219	140
10	2	3	2	1	1	1	127	71	56	142	225	40
11	2	3	3	1	1	1	113	112	109	134	221	122
12	3	3	2	1	1	1	219	101	43	94	134	129
13	2	1	2	1	1	0	129	66	67	88	0	0
14	2	2	2	1	1	0	217	73	37	99	0	0
15	3	3	2	1	1	1	231	42	84	78	63	116
16	3	4	3	1	1	1	111	55	99	32	88	38
17	2	4	2	1	1	0	93	97	88	64	0	0
18	2	1	2	1	1	1	234	24	37	76	79	136
19	1	1	2	1	1	1	115	66	40	165	200	80
20	1	2	3	1	1	1	89	110	64	159	128	37
21	3	4	3	1	1	1	180	95	56	38	58	56
22	2	4	2	1	1	1	133	147	64	130	205	28
23	1	4	2	1	1	1	124	27	108	115	211	112
24	3	1	2	1	1	1	135	100	80	32	102	93
