// examples/mixed.mod with its random time coefficient inside an exponential, in
// [GeneralizedUtilities]; run on examples/mixed.dat with examples/mixed.par.
[ModelDescription]
"Mixed logit: normally distributed time coefficient"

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
1       Train   TRAIN_AV       ASC_TRAIN * one + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_COST * SM_CO
3       Car     CAR_AV         ASC_CAR * one + B_COST * CAR_CO

[GeneralizedUtilities]
1 exp( B_TIME [ B_TIME_S ] * TRAIN_TT / 100 )
2 exp( B_TIME [ B_TIME_S ] * SM_TT / 100 )
3 exp( B_TIME [ B_TIME_S ] * CAR_TT / 100 )

[Expressions]
one = 1

[Draws]
30

[Model]
$MNL
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	2	4	3	1	1	1	183	30	118	90	242	75
2	2	4	3	1	1	1	236	42	102	31	204	138
3	2	4	3	1	1	1	144	102	54	75	70	79
4	2	2	3	1	1	1	182	56	36	104	183	121
5	1	4	2	1	1	0	93	47	78	146	0	0
6	2	2	3	1	1	1	195	48	57	51	226	89
7	2	1	2	1	1	0	136	130	31	85	0	0
8	2	4	2	1	1	0	197	70	81	83	0	0
9	2	4	3	1	1	1	196	70	117	50	172	84
10	1	4	2	1	1	1	144	133	102	147	228	108
11	2	1	2	1	1	0	196	117	58	109	0	0
12	2	3	3	1	1	1	217	100	99	156	152	150
13	1	3	3	1	1	1	100	34	66	141	156	58
14	1	3	3	1	1	1	65	65	107	87	121	80
15	2	4	2	1	1	0	165	126	62	51	0	0
16	3	4	3	1	1	1	62	138	74	143	57	38
17	2	2	2	1	1	0	240	109	90	126	0	0
18	2	4	3	1	1	1	68	133	118	60	138	122
19	2	1	2	1	1	1	80	44	82	61	158	130
20	2	1	2	1	1	1	87	89	38	124	102	140
21	2	4	2	1	1	0	91	92	57	103	0	0
22	2	4	2	1	1	0	235	91	110	58	0	0
23	2	1	3	1	1	1	120	25	57	116	162	63
24	2	3	2	1	1	0	232	23	73	156	0	0
