// This file has automatically been generated.
// Tue Dec 29 16:02:00 2026
// Kestrum team, KDCM -- Copyright 2001-2026. All rights reserved.
// KESTRUM Version 1.8 [Tue Dec 29 16:01:12 UTC 2026]
// Kestrum team, KDCM

[Choice]
CHOICE 

[Weight]
WEIGHT 

[PanelData]
// First, the attribute in the file containing the ID of the individual
// Then the list of random parameters which are constant for all 
// observations of the same individual
// The syntax for a random paramter with mean BETA and std err SIGMA is
// BETA_SIGMA
$NONE


[Beta]
// Name Value  LowerBound UpperBound  status (0=variable, 1=fixed)
ASC_BUS	-0.40502846	-10	10	0
ASC_CAR	0	-10	10	1
ASC_TRAIN	-0.20251425	-10	10	0
B_COST	-0.4903201	-10	10	0
VOT	0.21277757	-10	10	0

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
2	Bus	one	ASC_BUS * one
1	Car	one	ASC_CAR * one
3	Train	one	ASC_TRAIN * one

[GeneralizedUtilities]
1	 B_COST   * (  COST1   + (  VOT   *  TIME1   ) )
2	 B_COST   * (  COST2   + (  VOT   *  TIME2   ) )
3	 B_COST   * (  COST3   + (  VOT   *  TIME3   ) )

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
ASC_TRAIN - 0.5*ASC_BUS = 0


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
ID	CHOICE	WEIGHT	TIME1	TIME2	TIME3	COST1	COST2	COST3
1	3	0.5	54.066	30.148	50.294	9.237	6.692	4.091
2	2	1	10.05	43.921	32.919	7.006	8.933	7.149
3	3	1	37.647	38.152	14.514	7.474	4.239	7.034
4	3	1	19.7	54.507	33.324	9.745	2.059	7.351
5	3	2	42.529	27.492	43.581	7.779	2.963	5.257
6	1	0.5	14.638	10.651	40.806	1.011	6.144	7.316
7	3	2	45.252	37.581	13.896	4.921	5.003	8.584
8	2	2	28.488	26.537	23.425	4.716	1.031	6.464
9	3	0.5	12.516	32.091	10.207	1.724	3.789	6.389
10	1	2	19.63	30.183	47.334	1.803	2.338	2.518
11	1	2	49.903	10.873	52.117	1.414	6.46	8.256
12	1	1	10.431	58.276	56.014	8.508	7.62	9.018
13	2	1	47.267	51.946	56.404	9.68	1.344	9.168
14	2	0.5	33.717	21.782	10.993	5.879	4.874	3.396
15	3	2	31.237	58.652	30.283	9.189	1.356	7.474
16	3	1	47.915	40.514	30.655	4.322	4.008	2.312
17	3	1.5	36.047	36.904	39.782	1.092	1.69	3.887
18	1	1.5	13.69	58.995	39.138	4.489	3.367	6.027
19	1	1.5	22.452	36.295	49.727	1.344	9.573	8.346
20	3	1.5	26.331	24.054	10.904	7.747	7.625	5.985
21	1	1	10.924	46.977	57.478	8.79	1.03	5.636
22	3	2	22.601	31.732	26.911	5.427	6.124	2.277
23	2	1.5	31.033	13.163	33.021	4.271	3.463	2.438
24	3	1.5	35.412	12.311	44.535	8.171	7.478	2.455
