// This file has automatically been generated.
// Tue Dec 29 12:14:21 2026
// Kestrum team, KDCM -- Copyright 2001-2026. All rights reserved.
// KESTRUM Version 1.8 [Tue Dec 29 11:12:45 UTC 2026]
// Kestrum team, KDCM

[Choice]
CHOICE 

[Weight]
$NONE

[PanelData]
// First, the attribute in the file containing the ID of the individual
// Then the list of random parameters which are constant for all 
// observations of the same individual
// The syntax for a random paramter with mean BETA and std err SIGMA is
// BETA_SIGMA
$NONE


[Beta]
// Name Value  LowerBound UpperBound  status (0=variable, 1=fixed)
ASC_BUS	-0.539202	-10	10	0
ASC_CAR	0	-10	10	1
ASC_TRAIN	0.34301183	-10	10	0
B_COST	-0.59818107	-10	10	0
B_TIME	-0.039723195	-10	10	0

[LaTeX]
$NONE

[OrdinalLogit]
$NONE

[Mu]
// In general, the value of mu must be fixed to 1. For testing purposes, you
// may change its value or let it be estimated.
// Value LowerBound UpperBound Status
1	0	1	1

[IIATest]
// Description of the choice subsets to compute the new variable for McFadden's IIA test
$NONE

[SampleEnum]
// Number of simulated choices to include in the sample enumeration file
0

[Utilities]
// Id Name  Avail  linear-in-parameter expression (beta1*x1 + beta2*x2 + ... )
2	Bus	one	ASC_BUS * one + B_TIME * TIME_2 + B_COST * COST_2
1	Car	one	ASC_CAR * one + B_TIME * TIME_1 + B_COST * COST_1
3	Train	one	ASC_TRAIN * one + B_TIME * TIME_3 + B_COST * COST_3

[GeneralizedUtilities]
$NONE

[SNP]
$NONE

[AggregateLast]
$NONE

[AggregateWeight]
$NONE

[SelectionBias]
$NONE

[ParameterCovariances]
// Par_i Par_j Value  LowerBound UpperBound  status (0=variable, 1=fixed)
$NONE
[Expressions] 
// Define here arithmetic expressions for name that are not directly 
// available from the data

one  = 1

[Draws]
150

[Group]
1

[Exclude]
$NONE

[Model]
// Currently, the following models are available
// Uncomment exactly one of them
//$BP  // Binary Probit Model
//$OL // Ordinal logit

$MNL  // Multinomial Logit Model
//$NL  // Nested Logit Model
//$CNL  // Cross-Nested Logit Model
//$NGEV // Network GEV Model


[Scale]
// The sample can be divided in several groups of individuals. The
//utility of an individual in a group will be multiplied by the scale factor
//associated with the group.

// Group_number  scale LowerBound UpperBound status

1	1	1	1	1
[NLNests]
// Name paramvalue  LowerBound UpperBound  status list of alt
$NONE
[CNLNests]
// Name paramvalue LowerBound UpperBound  status 
$NONE

[CNLAlpha]
// Alt Nest value LowerBound UpperBound  status
$NONE

[Ratios] 
// List of ratios of estimated coefficients that must be produced in
// the output. The most typical is the value-of-time.
// Numerator   Denominator  Name
$NONE


[LinearConstraints]
$NONE

[NonLinearEqualityConstraints]
$NONE

[NonLinearInequalityConstraints]
// At this point, KESTRUM is not able to handle nonlinear inequality
// constraints yet. It should be available in a future version.
$NONE

[NetworkGEVNodes] 
// All nodes of the Network GEV model, except the root,
// must be listed here, with their associated parameter.
// If the nodes corresponding to alternatives are not listed,
// the associated parameter is constrained to 1.0 by default
// Name  mu_param_value	LowerBound	UpperBound	status
$NONE

[NetworkGEVLinks]
// There is a line for each link of the network. 
// The root node is denoted by __ROOT
// All other nodes must be either an alternative or a node listed in
// the section [NetworkGEVNodes]
// Note that an alternative cannot be the a-node of any link,
// and the root node cannot be the b-node of any link.
// a-node  b-node alpha_param_value LowerBound UpperBound  status
$NONE

[ZhengFosgerau]
// This section is used only by kessim for simulation, not by kestrum for estimation
// Syntax: expression  bandwith lb  ub name
// Expression must be a probability ($P) or an expression from the data ($E)
// Examples:
// $P { Alt1 } 1 0 1 "P1"
// $E { x31 } 1 -1000 1000 "x31"  
//
$NONE
=== data ===
ID	CHOICE	TIME_1	TIME_2	TIME_3	COST_1	COST_2	COST_3
1	3	58.8	83.2	58.9	4.53	0.81	3.32
2	1	30.5	82.0	49.7	4.27	1.27	4.95
3	2	23.0	29.8	30.0	3.26	0.92	2.94
4	3	45.5	79.2	43.5	5.85	2.57	1.54
5	2	36.3	50.6	64.9	1.46	1.01	99999
6	1	22.9	43.6	19.0	2.74	2.47	3.58
7	3	32.0	78.0	44.0	4.92	2.93	1.43
8	2	47.6	24.8	48.8	2.54	0.83	4.48
9	2	49.4	86.6	52.9	4.97	1.08	1.91
10	3	29.2	83.4	13.1	3.63	0.96	2.66
11	2	25.2	15.4	18.3	2.74	2.11	3.93
12	3	25.4	38.1	26.8	3.39	2.6	4.52
13	3	32.3	55.7	67.6	5.12	2.51	2.2
14	3	38.1	32.5	31.1	3.74	1.92	2.23
15	1	32.0	50.4	65.5	5.89	2.78	3.22
16	2	46.5	39.3	69.8	1.87	1.38	3.96
17	2	53.6	44.6	31.2	3.07	1.96	2.84
18	3	43.5	24.4	16.1	2.9	1.45	2.0
19	3	13.5	87.9	29.8	4.83	0.7	3.15
20	2	18.6	45.0	25.2	1.19	0.83	2.71
21	3	12.2	35.1	27.5	2.58	2.84	2.15
22	3	56.0	18.1	58.0	3.98	2.41	1.66
23	1	12.4	21.2	47.0	1.52	1.14	1.3
24	3	45.1	63.6	25.3	3.76	0.55	4.87
