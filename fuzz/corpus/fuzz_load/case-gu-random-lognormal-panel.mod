// examples/panel.mod with a lognormal time coefficient in [GeneralizedUtilities], - exp( B_TIME [ B_TIME_S ] ) * TT / 100;
// run on examples/panel.dat with examples/panel.par.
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
B_TIME        -3      -10     10      0
B_DUM         0       -10     10      1
B_TIME_S      0.01    -10     10      0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_DUM * one + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_DUM * one + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_DUM * one + B_COST * CAR_CO

[GeneralizedUtilities]
1 - exp( B_TIME [ B_TIME_S ] ) * TRAIN_TT / 100
2 - exp( B_TIME [ B_TIME_S ] ) * SM_TT / 100
3 - exp( B_TIME [ B_TIME_S ] ) * CAR_TT / 100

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
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	1	3	2	1	1	1	107	85	88	63	216	100
1	1	3	2	1	1	1	239	99	74	36	196	41
1	2	3	2	1	1	1	100	73	80	50	181	84
1	2	3	2	1	1	1	101	50	66	67	195	119
1	2	3	2	1	1	1	164	114	44	136	207	61
2	3	3	3	1	1	1	121	148	43	137	76	125
2	3	3	3	1	1	1	77	148	103	100	199	82
2	3	3	3	1	1	1	211	115	94	117	106	59
2	1	3	3	1	1	1	198	42	31	140	166	109
2	3	3	3	1	1	1	203	27	66	133	204	29
3	2	3	2	1	1	1	201	124	106	125	212	92
3	1	3	2	1	1	1	217	81	102	175	220	50
3	2	3	2	1	1	1	174	116	56	39	250	29
3	2	3	2	1	1	1	72	31	103	172	165	98
3	1	3	2	1	1	1	92	142	35	58	182	94
4	2	2	2	1	1	0	216	20	120	104	0	0
4	1	2	2	1	1	0	129	43	82	180	0	0
4	1	2	2	1	1	0	125	54	112	32	0	0
4	1	2	2	1	1	0	156	86	95	29	0	0
4	2	2	2	1	1	0	239	69	50	180	0	0
5	3	3	3	1	1	1	185	51	85	45	50	36
5	3	3	3	1	1	1	197	127	79	168	220	150
5	3	3	3	1	1	1	94	138	67	69	208	26
5	3	3	3	1	1	1	184	89	113	91	224	122
