// Accuracy of the fast engine's band against 50-digit integrals of its
// definition (tests/cpp/fast_reference.h), on pairs of samples from 0 to 1e9
// trials and band half-widths of 0.01 to 3 standard deviations of the
// difference.  Prints the cases off by more than 1e-13 and the worst error.
// Not a test (about 4 minutes); built by bench/fast/build.sh.
#include "fast/engine.h"
#include "fast_reference.h"
#include <cstdio>
#include <cmath>
using namespace tarvolen::fast;
int main() {
  const double counts[][2] = {{0,0},{0,1},{3,10},{6,20},{9,10},{120,1000},{100,1000},{0,50},{50,50},{18,900},{5000,1e5},{4900,1e5},{1,1e5},{0,1e6},{20,1e6},{15,1e6},{5e5,1e6},{4.99e5,1e6},{0,1e9},{1,1e9},{5e8,1e9},{4.9999e8,1e9},{1e9,1e9}, {60,500},{45,500},{600,5000},{551,5000}};
  const int pairs[][2] = {{2,3},{5,6},{7,8},{10,11},{12,13},{14,15},{16,17},{18,19},{20,21},{22,18},{23,24},{25,26},{9,4},{13,0},{1,2},{6,9},{19,12}};
  double worst = 0;
  for (auto& pr : pairs) {
    Beta p1{counts[pr[0]][0]+1, counts[pr[0]][1]-counts[pr[0]][0]+1}, p2{counts[pr[1]][0]+1, counts[pr[1]][1]-counts[pr[1]][0]+1};
    double v1 = p1.a*p1.b/((p1.a+p1.b)*(p1.a+p1.b)*(p1.a+p1.b+1)), v2 = p2.a*p2.b/((p2.a+p2.b)*(p2.a+p2.b)*(p2.a+p2.b+1));
    double sd = std::sqrt(v1+v2);
    for (double k : {0.01, 0.3, 1.0, 3.0}) {
      double h = std::min(0.999, k*sd);
      double want = (double) ref50::band50({p1.a,p1.b},{p2.a,p2.b},h);
      double got = band(p1,p2,h);
      double e = std::fabs(got-want); if (e > worst) worst = e;
      if (e > 1e-13) std::printf("%g/%g vs %g/%g h %g: err %.2e\n", p1.a,p1.b,p2.a,p2.b,h,e);
    }
  }
  std::printf("worst %.3e\n", worst);
}
