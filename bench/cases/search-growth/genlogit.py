# genlogit.py K N SEED MODE OUT (the cost of the search, docs/benchmarks.md): a logit of K
# coefficients on N rows, 4 alternatives,
# each coefficient times its own column (x_jk ~ N(0,1) per alternative); 5 coefficients
# held at bounds: MODE "push" puts each bound 3 of its standard errors inside the
# coefficient's maximum (the gradient pushes on it); MODE "flat" writes the model with one
# term in [GeneralizedUtilities] and each bound at the coefficient's own maximum (the
# values hold it, not its push).
import sys, numpy as np
K=int(sys.argv[1]); N=int(sys.argv[2]); seed=int(sys.argv[3]); mode=sys.argv[4]; out=sys.argv[5]
rng=np.random.default_rng(seed)
J=4
X=rng.standard_normal((N,J,K))
b=rng.uniform(-0.5,0.5,K)
V=X@b
P=np.exp(V-V.max(1,keepdims=True)); P/=P.sum(1,keepdims=True)
u=rng.random(N); ch=(P.cumsum(1)<u[:,None]).sum(1)
ch=np.minimum(ch,J-1)
cols=['CHOICE']+['X%d_%d'%(j+1,k+1) for j in range(J) for k in range(K)]
with open(out+'.dat','w') as f:
    f.write('\t'.join(cols)+'\n')
    for i in range(N):
        f.write('\t'.join([str(ch[i]+1)]+['%.6f'%X[i,j,k] for j in range(J) for k in range(K)])+'\n')
# the unconstrained maximum by Newton
bb=np.zeros(K)
for it in range(30):
    V=X@bb; P=np.exp(V-V.max(1,keepdims=True)); P/=P.sum(1,keepdims=True)
    Xc=X[np.arange(N),ch]; g=(Xc-(P[:,:,None]*X).sum(1)).sum(0)
    m=(P[:,:,None]*X).sum(1); H=-np.einsum('nj,njk,njl->kl',P,X,X)+np.einsum('nk,nl->kl',m,m)
    bb-=np.linalg.solve(H,g)
se=np.sqrt(np.diag(np.linalg.inv(-H)))
lines=['[ModelDescription]','"logit of %d coefficients, 5 held"'%K,'[Choice]','CHOICE','[Beta]']
for k in range(K):
    lo,hi=-10,10
    if k<5:
        if mode=='push': hi=bb[k]-3*se[k] if bb[k]>0 else 10; lo=bb[k]+3*se[k] if bb[k]<=0 else -10
        else: hi=bb[k] if bb[k]>0 else 10; lo=bb[k] if bb[k]<=0 else -10
    lines.append('B%d 0 %.9g %.9g 0'%(k+1,lo,hi))
lines.append('[Utilities]')
for j in range(J):
    terms=' + '.join('B%d * X%d_%d'%(k+1,j+1,k+1) for k in range(K if mode=='push' else K-1))
    lines.append('%d A%d one %s'%(j+1,j+1,terms))
if mode!='push':
    lines.append('[GeneralizedUtilities]')
    for j in range(J): lines.append('%d B%d * X%d_%d'%(j+1,K,j+1,K))
lines+=['[Expressions]','one = 1','[Model]','$MNL']
open(out+'.mod','w').write('\n'.join(lines)+'\n')
