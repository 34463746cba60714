// a binary probit on examples/mnl.dat with the times multiplied by 1e6 in [Expressions]; run under KES
// A binary probit of the choice between train and Swissmetro, on the
// rows of examples/mnl.dat where the car is not chosen.
// Data: examples/mnl.dat

[Choice]
CHOICE

[Exclude]
CHOICE == 3

[Beta]
ASC_TRAIN     0       -10     10      0
ASC_SM        0       -10     10      1
B_TIME 0 -10 10 0
B_COST        0       -10     10      0

[Utilities]
1       Train   TRAIN_AV       ASC_TRAIN * one + B_TIME * TRAIN_TT_S + B_COST * TRAIN_CO
2       SM      SM_AV          ASC_SM * one + B_TIME * SM_TT_S + B_COST * SM_CO

[Expressions]
SM_TT_S = SM_TT * 1e6
TRAIN_TT_S = TRAIN_TT * 1e6
one = 1

[Model]
$BP
=== data ===
ID	CHOICE	PURPOSE	GROUP	TRAIN_AV	SM_AV	CAR_AV	TRAIN_TT	TRAIN_CO	SM_TT	SM_CO	CAR_TT	CAR_CO
1	2	3	2	1	1	0	61	46	36	118	0	0
2	1	1	2	1	1	0	69	87	65	151	0	0
3	3	3	3	1	1	1	150	104	31	59	65	69
4	2	3	2	1	1	1	143	107	115	105	161	34
5	1	4	2	1	1	0	232	130	32	168	0	0
6	1	3	3	1	1	1	102	31	117	107	83	28
7	2	1	2	1	1	0	114	84	79	64	0	0
8	2	1	2	1	1	1	198	38	79	44	136	92
9	1	4	2	1	1	0	68	60	117	149	0	0
10	2	4	3	1	1	1	145	70	90	46	195	144
11	2	3	2	1	1	1	110	108	103	58	136	131
12	2	4	2	1	1	1	205	100	39	140	244	78
13	2	2	2	1	1	1	65	106	83	124	245	120
14	2	4	3	1	1	1	164	117	103	23	124	30
15	1	3	2	1	1	0	150	117	89	167	0	0
16	1	3	2	1	1	0	116	26	85	37	0	0
17	3	3	2	1	1	1	219	21	103	70	67	69
18	2	1	3	1	1	1	196	118	35	64	184	80
19	1	2	2	1	1	1	85	128	68	72	192	145
20	3	4	2	1	1	1	198	108	106	71	77	87
21	2	2	2	1	1	0	174	104	31	148	0	0
22	3	1	2	1	1	1	82	109	120	145	56	140
23	2	2	3	1	1	1	213	94	86	74	80	105
24	3	1	2	1	1	1	153	112	112	175	60	84
