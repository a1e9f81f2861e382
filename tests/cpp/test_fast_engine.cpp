// The fast engine (fast/engine.h) against references that share no code
// with it (tests/cpp/fast_reference.h): exact finite sums, and 50-digit
// tanh-sinh integrals of the defining formulas with Boost.Math's Beta
// functions at 50 digits.
//
// The accuracy asked of the engine is absolute: tails and band within
// 1e-12, interval ends with their tail probabilities within 1e-12 of the
// targets, one-proportion mass within 1e-12 of 1 - alphaLevel (or the
// one-ulp limit where an end next to 0 or 1 cannot be placed finer).
// The tests assert exactly these figures; the measured worst cases are far
// below them (1.2e-13 for the tails on the table below).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fast/engine.h"
#include "fast/sums.h"
#include "fast_reference.h"
#include "quad/tally.h"
#include "util/parallel.h"

namespace {

using tarvolen::fast::Beta;
using tarvolen::fast::Interval;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TailCase {
    double a1, b1, a2, b2, d, want;
};

// P(p1 - p2 >= d) for posteriors from 0 to 1e9 trials under the uniform
// prior (shapes s + 1, n - s + 1) and the Jeffreys prior (s + 1/2,
// n - s + 1/2): pinned samples (0 or all successes), lopsided ones, small
// ones, a few successes in huge counts, and d at the mean of p1 - p2 and
// -6, -2, +1.5 and +6 standard deviations from it (tails down to 1e-9),
// which for pinned samples puts d next to -1 or 1.  Written by
// bench/fast/accuracy.cpp: at d = 0 with integer shapes from
// ref50::exactGreater() (the finite sum), otherwise from ref50::tail50()
// (TailTable.MatchesTheReferencesThatWroteIt recomputes some).
const TailCase kTailTable[] = {
    {1, 1, 1, 1, 0, 5.0000000000000000000000000e-01},
    {1, 1, 1, 1, -0.81649658092772603, 9.8316324759439266411931158e-01},
    {1, 1, 1, 1, 0.61237243569579447, 7.5127564304205501910516318e-02},
    {0.5, 0.5, 0.5, 0.5, 0.75, 8.5149477574426341019986353e-02},
    {1, 2, 2, 1, 0, 1.6666666666666665741480813e-01},
    {1, 2, 2, 1, -0.33333333333333331, 4.7325102880658431736549119e-01},
    {1, 2, 2, 1, 0.16666666666666669, 8.0375514403292172560533402e-02},
    {0.5, 1.5, 1.5, 0.5, -0.5, 4.4710158005632838484899594e-01},
    {0.5, 1.5, 1.5, 0.5, 0.030330085889910707, 8.3417406070017866004384643e-02},
    {4, 8, 7, 15, 0, 5.2647522392649825917487760e-01},
    {4, 8, 7, 15, -0.96206199249725843, 1.0000000000000000000000000e+00},
    {4, 8, 7, 15, -0.3105863207314094, 9.8156743935752011065432043e-01},
    {4, 8, 7, 15, 0.015151515151515138, 4.8982122414046896929917807e-01},
    {4, 8, 7, 15, 0.25945489206370853, 7.1840389950702965293771740e-02},
    {4, 8, 7, 15, 0.99236502280028871, 4.9119144169670276702254966e-29},
    {3.5, 7.5, 6.5, 14.5, -0.99161603036607593, 1.0000000000000000000000000e+00},
    {3.5, 7.5, 6.5, 14.5, -0.32476667101668616, 9.8231027427356787384837844e-01},
    {3.5, 7.5, 6.5, 14.5, 0.0086580086580086424, 4.8751051272797230051736506e-01},
    {3.5, 7.5, 6.5, 14.5, 0.25872651841402977, 7.2721561668888143326050510e-02},
    {10, 2, 1, 2, 0, 9.6153846153846156408206980e-01},
    {10, 2, 1, 2, -0.014739997432941854, 9.6623493690815565049234692e-01},
    {10, 2, 1, 2, 0.5, 5.4546649639423072652988367e-01},
    {10, 2, 1, 2, 0.88605499807470633, 3.1803939723758868629577279e-02},
    {9.5, 1.5, 0.5, 1.5, -0.99983994084534966, 1.0000000000000000000000000e+00},
    {9.5, 1.5, 0.5, 1.5, 0.075810928809125877, 9.5057052362703053915993223e-01},
    {9.5, 1.5, 0.5, 1.5, 0.61363636363636365, 5.8864343294922671923075086e-01},
    {121, 881, 101, 901, 0, 9.2318343897355970018026028e-01},
    {121, 881, 101, 901, -0.064088180811750717, 9.9999999835483033283622945e-01},
    {121, 881, 101, 901, -0.0080560070437039992, 9.7734016950528646017204437e-01},
    {121, 881, 101, 901, 0.019960079840319361, 4.9960131002254642984539146e-01},
    {121, 881, 101, 901, 0.040972145003336881, 6.6877895241275728266394651e-02},
    {121, 881, 101, 901, 0.10400834049238944, 2.2675086475335047264197479e-09},
    {120.5, 880.5, 100.5, 900.5, -0.063980596967347134, 9.9999999835035957573836640e-01},
    {120.5, 880.5, 100.5, 900.5, -0.0080068523357690533, 9.7734137406975163386846361e-01},
    {120.5, 880.5, 100.5, 900.5, 0.019980019980019983, 4.9959707046218693182737525e-01},
    {120.5, 880.5, 100.5, 900.5, 0.040970174216861763, 6.6878975905161799908604792e-02},
    {120.5, 880.5, 100.5, 900.5, 0.1039406369273871, 2.2807443033994739350386635e-09},
    {1, 51, 51, 1, 0, 2.5024470499620557650578625e-30},
    {1, 51, 51, 1, -0.96153846153846145, 4.0950273403723747023263968e-01},
    {1, 51, 51, 1, -0.92152095113646193, 8.3793172264826562556372380e-02},
    {1, 51, 51, 1, -0.80146841993046314, 2.3047276282144970910477355e-04},
    {0.5, 50.5, 50.5, 0.5, -0.98039215686274517, 3.7060085479420201703959492e-01},
    {0.5, 50.5, 50.5, 0.5, -0.95140770442989686, 8.3125006843829243874388624e-02},
    {0.5, 50.5, 50.5, 0.5, -0.86445434713135194, 7.6194993547642195837882317e-04},
    {19, 883, 1, 51, 0, 6.5230880007136615716945016e-01},
    {19, 883, 1, 51, -0.11492815960561334, 9.9939929782691150350615317e-01},
    {19, 883, 1, 51, -0.037087031654312985, 9.5138485834616481895409379e-01},
    {19, 883, 1, 51, 0.0018335323213371987, 6.1753386645995322901114832e-01},
    {19, 883, 1, 51, 0.031023955303074835, 3.2275114051585323399207184e-03},
    {19, 883, 1, 51, 0.11859522424828775, 1.1201794040045596242484584e-29},
    {18.5, 882.5, 0.5, 50.5, -0.076009004018783632, 9.9854323770620490030580640e-01},
    {18.5, 882.5, 0.5, 50.5, -0.018183788119715393, 9.5161213065337424410472522e-01},
    {18.5, 882.5, 0.5, 50.5, 0.010728819829818721, 6.4816401959254266174070835e-01},
    {18.5, 882.5, 0.5, 50.5, 0.032413275791969308, 4.2058735921295317683465953e-03},
    {18.5, 882.5, 0.5, 50.5, 0.097466643678421061, 8.4464566547735605748163923e-22},
    {5001, 95001, 4901, 95101, 0, 8.4868894451628640318574526e-01},
    {5001, 95001, 4901, 95101, -0.0048207131185510422, 9.9999999899443081652350429e-01},
    {5001, 95001, 4901, 95101, -0.00094025103925035407, 9.7725191803017219527305315e-01},
    {5001, 95001, 4901, 95101, 0.00099998000039999008, 4.9998954553969077174713220e-01},
    {5001, 95001, 4901, 95101, 0.0024551532801377479, 6.6808485336115761010766789e-02},
    {5001, 95001, 4901, 95101, 0.0068206731193510223, 1.0169057688232809150998846e-09},
    {5000.5, 95000.5, 4900.5, 95100.5, -0.0048204811909347608, 9.9999999899442881812205997e-01},
    {5000.5, 95000.5, 4900.5, 95100.5, -0.00094016706357825659, 9.7725191851755333072304666e-01},
    {5000.5, 95000.5, 4900.5, 95100.5, 0.00099999000009999561, 4.9998954367511272423030277e-01},
    {5000.5, 95000.5, 4900.5, 95100.5, 0.0024551077978586847, 6.6808485729563632515848326e-02},
    {5000.5, 95000.5, 4900.5, 95100.5, 0.006820461191134752, 1.0169098482042156130405717e-09},
    {2, 100000, 1, 1000001, 0, 9.9173547708507614473205649e-01},
    {2, 100000, 1, 1000001, -6.6062115631374652e-05, 1.0000000000000000000000000e+00},
    {2, 100000, 1, 1000001, -9.3543038717943235e-06, 9.9999928440914065408406941e-01},
    {2, 100000, 1, 1000001, 1.8999602007995841e-05, 4.0668103603293681569397222e-01},
    {2, 100000, 1, 1000001, 4.0265031417838466e-05, 8.2972241536706237141629572e-02},
    {2, 100000, 1, 1000001, 0.00010406131964736635, 3.1595733269772647558090717e-04},
    {1.5, 99999.5, 0.5, 1000000.5, -5.9105563321262173e-05, 1.0000000000000000000000000e+00},
    {1.5, 99999.5, 0.5, 1000000.5, -1.0035287439421067e-05, 9.9999980657659348626253859e-01},
    {1.5, 99999.5, 0.5, 1000000.5, 1.4499850501499485e-05, 3.9212844068486896187408774e-01},
    {1.5, 99999.5, 0.5, 1000000.5, 3.2901203957189898e-05, 8.2963066821374276127443181e-02},
    {1.5, 99999.5, 0.5, 1000000.5, 8.8105264324261139e-05, 5.0300938921051180970772654e-04},
    {21, 999981, 16, 999986, 0, 7.9748600382000101038926232e-01},
    {21, 999981, 16, 999986, -3.1496150182209562e-05, 9.9999996450090100630347933e-01},
    {21, 999981, 16, 999986, -7.1653900607231891e-06, 9.7769913850032696966962931e-01},
    {21, 999981, 16, 999986, 4.999990000019999e-06, 4.9688780135535204340868631e-01},
    {21, 999981, 16, 999986, 1.412402504557739e-05, 6.7142926336140607013192039e-02},
    {21, 999981, 16, 999986, 4.1496130182249567e-05, 1.0514434771004351950395126e-07},
    {20.5, 999980.5, 15.5, 999985.5, -3.0999620749391321e-05, 9.9999996268240409769134658e-01},
    {20.5, 999980.5, 15.5, 999985.5, -6.9998769164604397e-06, 9.7772793435975857700981351e-01},
    {20.5, 999980.5, 15.5, 999985.5, 4.9999950000050001e-06, 4.9675270329362292143215996e-01},
    {20.5, 999980.5, 15.5, 999985.5, 1.399989893735408e-05, 6.7172092333250804641053833e-02},
    {20.5, 999980.5, 15.5, 999985.5, 4.0999610749401321e-05, 1.1348492880024254645347911e-07},
    {500001, 500001, 499001, 501001, 0, 9.2135040512282417868306084e-01},
    {500001, 500001, 499001, 501001, -0.0032426320805491009, 9.9999999901346248165623365e-01},
    {500001, 500001, 499001, 501001, -0.00041421202684703432, 9.7724980519505311171712947e-01},
    {500001, 500001, 499001, 501001, 0.00099999800000399874, 5.0000018806231605328349588e-01},
    {500001, 500001, 499001, 501001, 0.0020606555201422736, 6.6807143163307908251269396e-02},
    {500001, 500001, 499001, 501001, 0.0052426280805570984, 9.8633704892378861803252352e-10},
    {500000.5, 500000.5, 499000.5, 501000.5, -0.0032426332018539086, 9.9999999901346248165623365e-01},
    {500000.5, 500000.5, 499000.5, 501000.5, -0.00041421173395065421, 9.7724980519495396880103044e-01},
    {500000.5, 500000.5, 499000.5, 501000.5, 0.00099999900000097286, 5.0000018806261270487567572e-01},
    {500000.5, 500000.5, 499000.5, 501000.5, 0.0020606570504646932, 6.6807143163216398118464667e-02},
    {500000.5, 500000.5, 499000.5, 501000.5, 0.0052426312018558543, 9.8633704862333428567672493e-10},
    {1, 1000000001, 2, 1000000000, 0, 2.4999999987499998965745363e-01},
    {1, 1000000001, 2, 1000000000, -1.1392304808772249e-08, 9.9992727471631193125745085e-01},
    {1, 1000000001, 2, 1000000000, -4.4641016015907498e-09, 9.6566157747586367499081916e-01},
    {1, 1000000001, 2, 1000000000, -9.9999999799999997e-10, 5.4015069835175733015120159e-01},
    {1, 1000000001, 2, 1000000000, 1.5980762046930621e-09, 5.0571324602627878985749987e-02},
    {1, 1000000001, 2, 1000000000, 9.3923048127722479e-09, 2.0840773257426114622959876e-05},
    {0.5, 1000000000.5, 1.5, 999999999.5, -9.4852813552073482e-09, 9.9980164281412176041641260e-01},
    {0.5, 1000000000.5, 1.5, 999999999.5, -3.8284271177357831e-09, 9.6109136143558515641416307e-01},
    {0.5, 1000000000.5, 1.5, 999999999.5, -9.9999999900000012e-10, 5.6989390534708850299949745e-01},
    {0.5, 1000000000.5, 1.5, 999999999.5, 1.1213203400518368e-09, 4.0464883742792306930979862e-02},
    {0.5, 1000000000.5, 1.5, 999999999.5, 7.4852813572073471e-09, 3.7041621867990404484444894e-05},
    {6, 999999996, 1, 1000001, 0, 5.9790618413562753724610488e-03},
    {6, 999999996, 1, 1000001, -6.9939980000938019e-06, 9.9908814220096542335625145e-01},
    {6, 999999996, 1, 1000001, -2.9939980000419341e-06, 9.5021305619987184165609051e-01},
    {6, 999999996, 1, 1000001, -9.9399800001600011e-07, 6.3211927198048045717371224e-01},
    {6, 999999996, 1, 1000001, 5.0600200000345034e-07, 4.9637549109704793958572108e-212},
    {6, 999999996, 1, 1000001, 5.0060020000618017e-06, 0.0000000000000000000000000e+00},
    {5.5, 999999995.5, 0.5, 1000000.5, -4.737156097016925e-06, 9.9792878755204028617953327e-01},
    {5.5, 999999995.5, 0.5, 1000000.5, -1.9087183656763084e-06, 9.4961002091136026415085780e-01},
    {5.5, 999999995.5, 0.5, 1000000.5, -4.9449950000600004e-07, 6.8268671472324460314240469e-01},
    {5.5, 999999995.5, 0.5, 1000000.5, 5.6616464924673123e-07, 1.9593055389337557361298323e-237},
    {5.5, 999999995.5, 0.5, 1000000.5, 3.7481570970049252e-06, 0.0000000000000000000000000e+00},
    {500000001, 500000001, 499990001, 500010001, 0, 6.7263957691268494443193049e-01},
    {500000001, 500000001, 499990001, 500010001, -0.00012416407845529886, 9.9999999901341252162012552e-01},
    {500000001, 500000001, 499990001, 500010001, -3.472135949841563e-05, 9.7724986804111024785157724e-01},
    {500000001, 500000001, 499990001, 500010001, 9.9999999800259864e-06, 5.0000000005900713251349998e-01},
    {500000001, 500000001, 499990001, 500010001, 4.3541019588857197e-05, 6.6807201262786802820059506e-02},
    {500000001, 500000001, 499990001, 500010001, 0.00014416407841535083, 9.8658746295168530259551490e-10},
    {500000000.5, 500000000.5, 499990000.5, 500010000.5, -0.00012416407851238893, 9.9999999901341252162012552e-01},
    {500000000.5, 500000000.5, 499990000.5, 500010000.5, -3.472135951078431e-05, 9.7724986804112956573220572e-01},
    {500000000.5, 500000000.5, 499990000.5, 500010000.5, 9.9999999900179937e-06, 5.0000000005914979617216432e-01},
    {500000000.5, 500000000.5, 499990000.5, 500010000.5, 4.3541019615619725e-05, 6.6807201262833029731247336e-02},
    {500000000.5, 500000000.5, 499990000.5, 500010000.5, 0.00014416407849242492, 9.8658746295384527797004399e-10},
    {1000000001, 1, 1, 1000000001, 0, 1.0000000000000000000000000e+00},
    {1000000001, 1, 1, 1000000001, 0.99999998951471869, 9.9967904673052143671441172e-01},
    {1000000001, 1, 1, 1000000001, 0.9999999951715729, 9.5337786929674550595592564e-01},
    {1000000001, 1, 1, 1000000001, 0.99999999800000006, 5.9399413588222405024907857e-01},
    {1000000000.5, 0.5, 0.5, 1000000000.5, 0.99999999299999998, 9.9908811807474706689902177e-01},
    {1000000000.5, 0.5, 0.5, 1000000000.5, 0.99999999699999997, 9.5021293314075927494144480e-01},
    {1000000000.5, 0.5, 0.5, 1000000000.5, 0.99999999899999992, 6.3212058949696248166816304e-01},
    {10000001, 990000001, 500000001, 500000001, 0, 0.0000000000000000000000000e+00},
    {10000001, 990000001, 500000001, 500000001, -0.49009672750601374, 9.9999999901357672360546758e-01},
    {10000001, 990000001, 500000001, 500000001, -0.49003224184867128, 9.7724999309158766536143048e-01},
    {10000001, 990000001, 500000001, 500000001, -0.48999999902000002, 4.9999969207848887764455981e-01},
    {10000001, 990000001, 500000001, 500000001, -0.48997581689849662, 6.6807326257250693180012036e-02},
    {10000001, 990000001, 500000001, 500000001, -0.4899032705339863, 9.8675155656849566809216353e-10},
    {10000000.5, 990000000.5, 500000000.5, 500000000.5, -0.4900967279959727, 9.9999999901357672360546758e-01},
    {10000000.5, 990000000.5, 500000000.5, 500000000.5, -0.49003224233865755, 9.7724999309138216307957236e-01},
    {10000000.5, 990000000.5, 500000000.5, 500000000.5, -0.48999999951000001, 4.9999969207816846727965299e-01},
    {10000000.5, 990000000.5, 500000000.5, 500000000.5, -0.48997581738850682, 6.6807326256857632595931307e-02},
    {10000000.5, 990000000.5, 500000000.5, 500000000.5, -0.48990327102402731, 9.8675155656653876555801621e-10},
    {31, 999999971, 6, 999999996, 0, 9.9999354325806844023816211e-01},
    {31, 999999971, 6, 999999996, -1.149657464883051e-08, 9.9999999924140225981972208e-01},
    {31, 999999971, 6, 999999996, 1.2834475083723165e-08, 9.8294990488830069619297092e-01},
    {31, 999999971, 6, 999999996, 2.4999999950000001e-08, 4.8482522071273553843084869e-01},
    {31, 999999971, 6, 999999996, 3.4124143599707629e-08, 7.1671911590528505908714862e-02},
    {31, 999999971, 6, 999999996, 6.1496574548830513e-08, 4.8415335693155439655469387e-07},
    {30.5, 999999970.5, 5.5, 999999995.5, -1.0999999490750001e-08, 9.9999999933729288859041162e-01},
    {30.5, 999999970.5, 5.5, 999999995.5, 1.3000000153083334e-08, 9.8322718782382489965954164e-01},
    {30.5, 999999970.5, 5.5, 999999995.5, 2.4999999975e-08, 4.8419965305337420158338091e-01},
    {30.5, 999999970.5, 5.5, 999999995.5, 3.3999999841437497e-08, 7.1874492474478579584484805e-02},
    {30.5, 999999970.5, 5.5, 999999995.5, 6.0999999440749994e-08, 5.3543203047318312671343102e-07},
    {2, 1000000000, 21, 999981, 0, 2.1518436627023556749300463e-62},
    {2, 1000000000, 21, 999981, -4.8493056038201902e-05, 9.9999692469670553585103789e-01},
    {2, 1000000000, 21, 999981, -3.0162990679459298e-05, 9.6687046085909977843897423e-01},
    {2, 1000000000, 21, 999981, -2.0997958000088e-05, 5.2902472152269464089613393e-01},
    {2, 1000000000, 21, 999981, -1.4124183490559524e-05, 5.1614345786474183364056501e-02},
    {2, 1000000000, 21, 999981, 6.4971400380259029e-06, 0.0000000000000000000000000e+00},
    {1.5, 999999999.5, 20.5, 999980.5, -4.7664316705337096e-05, 9.9999676452885544186699462e-01},
    {1.5, 999999999.5, 20.5, 999980.5, -2.9553758568460365e-05, 9.6676240648792555187895914e-01},
    {1.5, 999999999.5, 20.5, 999980.5, -2.0498479500022e-05, 5.2937672048123807222452797e-01},
    {1.5, 999999999.5, 20.5, 999980.5, -1.3707020198693227e-05, 5.1382424488660254080496514e-02},
    {1.5, 999999999.5, 20.5, 999980.5, 6.6673577052930921e-06, 0.0000000000000000000000000e+00},
    {121, 881, 10000001, 990000001, 0, 1.0000000000000000000000000e+00},
    {121, 881, 10000001, 990000001, 0.049026002389927423, 9.9999999999985433873916918e-01},
    {121, 881, 10000001, 990000001, 0.090180988832597231, 9.8139288358910059528739112e-01},
    {121, 881, 10000001, 990000001, 0.11075848205393214, 4.9021940154845561332663806e-01},
    {121, 881, 10000001, 990000001, 0.12619160196993331, 7.0493940239538768754989917e-02},
    {121, 881, 10000001, 990000001, 0.17249096171793687, 4.4852079188842699027760247e-08},
    {120.5, 880.5, 10000000.5, 990000000.5, 0.048700021666168561, 9.9999999999985988985429231e-01},
    {120.5, 880.5, 10000000.5, 990000000.5, 0.089819753815136447, 9.8140503698459391479502756e-01},
    {120.5, 880.5, 10000000.5, 990000000.5, 0.11037961988962039, 4.9019144971726752446627984e-01},
    {120.5, 880.5, 10000000.5, 990000000.5, 0.12579951944548334, 7.0503520676302944281133023e-02},
    {120.5, 880.5, 10000000.5, 990000000.5, 0.17205921811307223, 4.5244092841135865058998345e-08},
    {2, 1, 1, 1000000001, 0, 1.0000000000000000000000000e+00},
    {2, 1, 1, 1000000001, -0.74754689670642827, 1.0000000000000000000000000e+00},
    {2, 1, 1, 1000000001, 0.19526214487563498, 9.6187269438804223753436418e-01},
    {2, 1, 1, 1000000001, 0.66666666566666666, 5.5555555555555558022717833e-01},
    {1.5, 0.5, 0.5, 1000000000.5, -0.75000000050000004, 1.0000000000000000000000000e+00},
    {1.5, 0.5, 0.5, 1000000000.5, 0.24999999949999996, 9.4233111437756267303456070e-01},
    {1.5, 0.5, 0.5, 1000000000.5, 0.74999999949999996, 6.0899778104422941371609568e-01},
    {1, 1000001, 51, 1, 0, 1.5489843700019784919005817e-240},
    {1, 1000001, 51, 1, -0.98076823077123076, 3.7145692240583633170203370e-01},
    {1, 1000001, 51, 1, -0.95247157776001656, 8.3459644087195652972788196e-02},
    {1, 1000001, 51, 1, -0.86758161872637396, 7.1425448972371990540713993e-04},
    {0.5, 1000000.5, 50.5, 0.5, -0.99019557843187256, 3.1970031840284507396177105e-01},
    {0.5, 1000000.5, 50.5, 0.5, -0.96970047554018113, 7.8667692931107979781302220e-02},
    {0.5, 1000000.5, 50.5, 0.5, -0.90821516686510673, 1.8669230028358712279723530e-03},
};

}  // namespace

// 1e-12 absolute: the accuracy target (see the top of the file).
TEST(FastTail, MatchesTheReferenceTable) {
    for (const TailCase& c : kTailTable) {
        const Beta p1{c.a1, c.b1}, p2{c.a2, c.b2};
        const std::string where = std::to_string(c.a1) + ", " + std::to_string(c.b1) + " vs " +
                                  std::to_string(c.a2) + ", " + std::to_string(c.b2) +
                                  " at d = " + std::to_string(c.d);
        EXPECT_NEAR(tarvolen::fast::tail(p1, p2, c.d), c.want, 1e-12) << where;
        // The complement is integrated on its own (never as 1 - tail).
        EXPECT_NEAR(tarvolen::fast::lowerTail(p1, p2, c.d), 1.0 - c.want, 1e-12) << where;
    }
}

// The table's values are those of the reference code: a sample recomputed
// (a sum, two integrals of the cheaper kind).  The two agree with each
// other to 1e-20 at d = 0, which vouches for the integral.
TEST(FastTail, TheTableMatchesTheReferencesThatWroteIt) {
    const std::size_t picks[] = {0, 1, 9, 40};
    for (std::size_t i : picks) {
        const TailCase& c = kTailTable[i];
        const bool exact = c.d == 0;
        const double v = exact ? static_cast<double>(ref50::exactGreater(
                                     (std::int64_t)c.a1, (std::int64_t)c.b1, (std::int64_t)c.a2,
                                     (std::int64_t)c.b2))
                               : static_cast<double>(ref50::tail50({c.a1, c.b1}, {c.a2, c.b2}, c.d));
        EXPECT_NEAR(v, c.want, 1e-20) << i;
    }
    const ref50::R sum = ref50::exactGreater(121, 881, 101, 901);
    const ref50::R integral = ref50::tail50({121, 881}, {101, 901}, 0.0);
    EXPECT_LT(static_cast<double>(abs(sum - integral)), 1e-20);
}

// Closed forms: uniform against uniform, P(p1 - p2 >= d) = (1 - d)^2 / 2
// for d >= 0; and Beta(1, n) against Beta(1, m) at d = 0, P(p1 > p2) =
// m / (n + m) (p1 = min of n uniforms... the exact sum with a1 = 1).
TEST(FastTail, ClosedForms) {
    for (double d : {0.0, 0.1, 0.5, 0.9, 0.999, 1 - 1e-9}) {
        EXPECT_NEAR(tarvolen::fast::tail({1, 1}, {1, 1}, d), 0.5 * (1 - d) * (1 - d), 1e-15) << d;
        EXPECT_NEAR(tarvolen::fast::tail({1, 1}, {1, 1}, -d), 1 - 0.5 * (1 - d) * (1 - d), 1e-15)
            << d;
    }
    const double ns[] = {1, 10, 1e3, 1e6, 1e9};
    for (double n : ns) {
        for (double m : ns) {
            EXPECT_NEAR(tarvolen::fast::tail({1, n}, {1, m}, 0.0), m / (n + m), 1e-13)
                << n << " " << m;
        }
    }
}

// A shape of exactly 1 at d = 0: the tail is a moment of the other
// posterior, a product of at most 100 factors (fast/engine.cpp), in each of
// the four places the 1 can take, for both tails.  Where the other tail is
// 1 - M with M > 1/2, or no shape is a small whole number, the integral
// takes over; those cases are here too.  References: the exact finite sum
// at 50 digits for integer shapes (ref50::exactGreater), else the 50-digit
// integral.  Tolerance: 1e-14 absolute plus 1e-13 relative, for a
// product's error of about 2 m eps (m <= 51 here) and the integral's of
// 1e-15 on these cases; a wrong moment is off by far more.
TEST(FastTail, AShapeOfOneAtZeroIsAMoment) {
    const Beta cases[][2] = {
        {{1, 11}, {4, 8}},            {{1, 1000001}, {2, 1000000}}, {{1, 1e9 + 1}, {31, 1e9 - 29}},
        {{1, 1000001}, {51, 1}},      {{7, 1}, {3, 9}},             {{3, 9}, {1, 21}},
        {{5, 8}, {12, 1}},            {{2, 1}, {1, 2}},             {{1, 2}, {2, 20}},
        {{1, 3}, {2.5, 4.5}},         {{1.5, 0.5}, {1, 7}},         {{1, 3.5}, {2.5, 4.5}},
        {{1, 200}, {150, 300}},       {{40, 1}, {1, 40}},
    };
    for (const auto& c : cases) {
        const Beta p1 = c[0], p2 = c[1];
        const bool whole = p1.a == std::floor(p1.a) && p1.b == std::floor(p1.b) &&
                           p2.a == std::floor(p2.a) && p2.b == std::floor(p2.b);
        const ref50::R up =
            whole ? ref50::exactGreater(static_cast<std::int64_t>(p1.a),
                                        static_cast<std::int64_t>(p1.b),
                                        static_cast<std::int64_t>(p2.a),
                                        static_cast<std::int64_t>(p2.b))
                  : ref50::tail50({p1.a, p1.b}, {p2.a, p2.b}, 0.0);
        const double wantUp = static_cast<double>(up), wantLow = static_cast<double>(1 - up);
        const double gotUp = tarvolen::fast::tail(p1, p2, 0.0);
        const double gotLow = tarvolen::fast::lowerTail(p1, p2, 0.0);
        const std::string where = std::to_string(p1.a) + ", " + std::to_string(p1.b) + " vs " +
                                  std::to_string(p2.a) + ", " + std::to_string(p2.b);
        EXPECT_NEAR(gotUp, wantUp, 1e-14 + 1e-13 * wantUp) << where;
        EXPECT_NEAR(gotLow, wantLow, 1e-14 + 1e-13 * wantLow) << where;
    }
    // Small tails keep their relative accuracy: a moment is accurate
    // relative to itself, where the integral's window (mass outside below
    // 1.3e-14) cannot be, and a tail is never 1 - M for M near 1.  None in
    // 10^6 against 51 in 51: P(p1 > p2) = 51! 1000001! / 1000052!; 1 of 2
    // against none in 10^6: P(p1 < p2) = 2 / 1000002.
    const double tinyUp = tarvolen::fast::tail({1, 1000001}, {51, 1}, 0.0);
    EXPECT_NEAR(tinyUp / static_cast<double>(ref50::exactGreater(1, 1000001, 51, 1)), 1, 1e-13);
    const double tinyLow = tarvolen::fast::lowerTail({1, 2}, {1, 1000000}, 0.0);
    EXPECT_NEAR(tinyLow / (2.0 / 1000002.0), 1, 1e-13);
}

// d outside (-1, 1) gives the limits exactly; NaN gives NaN; tol is a
// target (values do not change beyond it).
TEST(FastTail, LimitsAndArguments) {
    const Beta p{4, 8}, q{7, 15};
    EXPECT_EQ(tarvolen::fast::tail(p, q, -1.0), 1.0);
    EXPECT_EQ(tarvolen::fast::tail(p, q, -2.0), 1.0);
    EXPECT_EQ(tarvolen::fast::tail(p, q, 1.0), 0.0);
    EXPECT_EQ(tarvolen::fast::tail(p, q, std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(tarvolen::fast::lowerTail(p, q, -1.0), 0.0);
    EXPECT_EQ(tarvolen::fast::lowerTail(p, q, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(tarvolen::fast::tail(p, q, kNaN)));
    EXPECT_EQ(tarvolen::fast::targetFor(1e-10), 1e-12);
    EXPECT_EQ(tarvolen::fast::targetFor(1e-13), 1e-13);
    EXPECT_EQ(tarvolen::fast::targetFor(1e-15), 1e-14);
    EXPECT_EQ(tarvolen::fast::targetFor(0.0), 1e-14);
    EXPECT_EQ(tarvolen::fast::targetFor(-1.0), 1e-14);
    EXPECT_EQ(tarvolen::fast::targetFor(kNaN), 1e-12);
    // The finest target, with a shape below 1 on the factor's side (a kink
    // of infinite slope at the cut): finer targets once drove the panels to
    // the resolution of double there and lost 2e-9.  Reference value from
    // the table (50-digit integral).
    EXPECT_NEAR(tarvolen::fast::tail({0.5, 0.5}, {0.5, 0.5}, 0.75, 0.0),
                8.5149477574426341e-02, 1e-12);
    // The reference's default tolerance gives the same bits as the fast
    // default: both are clamped to 1e-12.
    EXPECT_EQ(tarvolen::fast::tail(p, q, 0.1, 1e-10), tarvolen::fast::tail(p, q, 0.1));
}

TEST(FastTail, InvalidShapesAreRejected) {
    auto message = [](Beta p1, Beta p2) -> std::string {
        try {
            tarvolen::fast::tail(p1, p2, 0.0);
        } catch (const std::domain_error& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message({0, 1}, {1, 1}), "expected finite shapes > 0 for the first posterior, got (0, 1)");
    EXPECT_EQ(message({1, 1}, {2, -1}),
              "expected finite shapes > 0 for the second posterior, got (2, -1)");
    EXPECT_EQ(message({1, kNaN}, {1, 1}),
              "expected finite shapes > 0 for the first posterior, got (1, nan)");
    EXPECT_THROW(tarvolen::fast::band({1, 1}, {0, 1}, 0.1), std::domain_error);
    EXPECT_THROW(tarvolen::fast::diffInterval({1, 1}, {1, 0}, 0.025), std::domain_error);
    EXPECT_THROW(tarvolen::fast::centredInterval({-1, 1}, 0.5, 0.05), std::domain_error);
}

namespace {

struct PairCase {
    double s1, n1, s2, n2;
};

Beta uniform(double s, double n) { return Beta{s + 1, n - s + 1}; }

}  // namespace

// The band against the 50-digit integral of its definition.  1e-12
// absolute (the target).
TEST(FastBand, MatchesFiftyDigitIntegral) {
    const struct {
        PairCase c;
        double h;
    } cases[] = {
        {{2, 10, 5, 10}, 0.1},       {{0, 0, 0, 0}, 0.5},         {{0, 50, 50, 50}, 0.99},
        {{120, 1000, 100, 1000}, 0.02}, {{120, 1000, 100, 1000}, 1e-4},
        {{0, 1000000, 1, 1000000}, 2e-6}, {{20, 1000000, 15, 1000000}, 1e-5},
        {{3, 10, 6, 20}, 0.7},
    };
    for (const auto& k : cases) {
        const Beta p1 = uniform(k.c.s1, k.c.n1), p2 = uniform(k.c.s2, k.c.n2);
        const double want =
            static_cast<double>(ref50::band50({p1.a, p1.b}, {p2.a, p2.b}, k.h));
        EXPECT_NEAR(tarvolen::fast::band(p1, p2, k.h), want, 1e-12)
            << k.c.s1 << "/" << k.c.n1 << " vs " << k.c.s2 << "/" << k.c.n2 << " h " << k.h;
    }
}

// Limits: h <= 0 gives 0, h >= 1 gives 1, NaN NaN; the band is symmetric
// in the two samples (up to its edges, which have no mass).
// The band's range is trimmed where g's tail meets the factor's, only
// where the mass given up is at most 1e-16.  Wide bands, where the factor
// is near 1 in the narrower posterior's tails, are the cases a trim without
// that bound gets wrong: it loses g's tails past the trim point, 5.4e-14
// and 6.9e-14 here.  References: ref50::band50 (the 50-digit integral, 10 s
// for the two, so written here).  Tolerance 1e-14: the measured errors are
// at most 1e-15.
TEST(FastBand, TrimmedEndsGiveUpNoMass) {
    struct Wide {
        Beta p1, p2;
        double h, want;
    };
    const Wide cases[] = {
        {{61, 441}, {601, 4401}, 0.045827755246158959, 9.964338601197615487106868484e-01},
        {{601, 4401}, {61, 441}, 0.061103673661545281, 9.998192869412074087472364734e-01}};
    for (const Wide& c : cases) {
        EXPECT_NEAR(tarvolen::fast::band(c.p1, c.p2, c.h), c.want, 1e-14)
            << c.p1.a << ", " << c.p1.b << " vs " << c.p2.a << ", " << c.p2.b;
    }
}

TEST(FastBand, LimitsAndSymmetry) {
    const Beta p{3, 8}, q{6, 15};
    EXPECT_EQ(tarvolen::fast::band(p, q, 0.0), 0.0);
    EXPECT_EQ(tarvolen::fast::band(p, q, -0.1), 0.0);
    EXPECT_EQ(tarvolen::fast::band(p, q, 1.0), 1.0);
    EXPECT_TRUE(std::isnan(tarvolen::fast::band(p, q, kNaN)));
    EXPECT_NEAR(tarvolen::fast::band(p, q, 0.2), tarvolen::fast::band(q, p, 0.2), 1e-15);
    // As a difference of two tails (each within 1e-12).
    EXPECT_NEAR(tarvolen::fast::band(p, q, 0.2),
                tarvolen::fast::tail(p, q, -0.2) - tarvolen::fast::tail(p, q, 0.2), 2e-12);
}

// Whole shapes at d = 0 within 1000 terms and factors take the finite sum:
// both tails against the 50-digit sum, each within 1e-12 absolute and, where
// it is a small tail, within 1e-12 relative (each is its own sum of positive
// terms, not 1 minus the other).  The table spans both orientations (the
// sum over the a shapes and over the b shapes), the cost limit on either
// side of it, a whole prior, and tails from 1e-190 to 1/2.
// Posteriors far apart: the tail near 1 is 1 only where the other tail,
// which the panels (or sums) give to its relative accuracy, is below 1's
// rounding (2^-54), and the two still add up to 1.  Shapes from 100 to
// 1e9, rates next to 0, 1/2 and 1, gaps of 4 to 14 standard deviations of
// the difference in steps of 1/4, through the 1 of the tail's rounding and
// the shortcut's start (a bound off by a factor of 1e6 fails here).
TEST(FastTail, FarApartIsOneOnlyBelowTheOtherTailsRounding) {
    int ones = 0;
    for (double n : {1e2, 1e3, 1e5, 1e7, 1e9}) {
        for (double p : {0.003, 0.1, 0.5, 0.9, 0.997}) {
            for (double k = 4; k <= 14; k += 0.25) {
                const double sd = std::sqrt(p * (1 - p) / n);
                const double q = p - k * std::sqrt(2.0) * sd;
                if (!(q > 0)) continue;
                const Beta hi{p * n + 1, (1 - p) * n + 1}, lo{q * n + 1, (1 - q) * n + 1};
                for (int order = 0; order < 2; ++order) {
                    const Beta& x1 = order == 0 ? hi : lo;
                    const Beta& x2 = order == 0 ? lo : hi;
                    // The tail near 1 and the other one.
                    const double big = order == 0 ? tarvolen::fast::tail(x1, x2, 0)
                                                : tarvolen::fast::lowerTail(x1, x2, 0);
                    const double tiny = order == 0 ? tarvolen::fast::lowerTail(x1, x2, 0)
                                                 : tarvolen::fast::tail(x1, x2, 0);
                    EXPECT_NEAR(big + tiny, 1.0, 1e-12) << n << " " << p << " " << k;
                    if (big == 1.0) {
                        ++ones;
                        EXPECT_LT(tiny, 0x1p-53) << n << " " << p << " " << k << " " << order;
                    }
                    if (tiny > 0x1p-52) EXPECT_LT(big, 1.0) << n << " " << p << " " << k;
                }
            }
        }
    }
    EXPECT_GT(ones, 100);  // the shortcut's cells are in the table
}

TEST(FastTail, WholeShapesAtZeroAreTheFiniteSum) {
    const struct {
        Beta p1, p2;
    } cases[] = {
        {uniform(12, 100), uniform(10, 100)},     {uniform(2, 10), uniform(1, 10)},
        {uniform(480, 500), uniform(450, 500)},   {uniform(20, 1000), uniform(10, 1000)},
        {uniform(90, 100), uniform(5, 100)},      {uniform(400, 800), uniform(100, 150)},
        {uniform(499, 999), uniform(0, 3)},       {uniform(5, 1000000), uniform(3, 10)},
        {Beta{3, 5}, Beta{7, 2}},                 {uniform(998, 998), uniform(0, 998)},
        {uniform(600, 1000), uniform(390, 1000)},  // 992 terms and factors in a
    };
    for (const auto& c : cases) {
        const ref50::R exact = ref50::exactGreater(
            static_cast<std::int64_t>(c.p1.a), static_cast<std::int64_t>(c.p1.b),
            static_cast<std::int64_t>(c.p2.a), static_cast<std::int64_t>(c.p2.b));
        const double up = static_cast<double>(exact), lo = static_cast<double>(1 - exact);
        const double gotUp = tarvolen::fast::tail(c.p1, c.p2, 0.0);
        const double gotLo = tarvolen::fast::lowerTail(c.p1, c.p2, 0.0);
        EXPECT_NEAR(gotUp, up, std::min(1e-12, std::max(1e-12 * up, 1e-300)))
            << c.p1.a << " " << c.p1.b << " vs " << c.p2.a << " " << c.p2.b;
        EXPECT_NEAR(gotLo, lo, std::min(1e-12, std::max(1e-12 * lo, 1e-300)))
            << c.p1.a << " " << c.p1.b << " vs " << c.p2.a << " " << c.p2.b;
    }
}

// Past 1000 terms and factors, a sum whose bound (factors + 3 terms eps)
// is within 3000 eps is still taken, the tail itself where it fits, else 1
// less the opposite tail.  Both tails against the 50-digit sum within
// 1e-12, and against the panels (the same shapes moved by one double step,
// no longer whole, which moves the tail by far less than 1e-13) within
// twice that.  The table has the complement (an arm far ahead of one with
// few successes, both ways round), the mirrored sum over the b shapes, a
// bound just inside 3000, and one just outside it (the panels then, on
// both sides of the comparison).
TEST(FastTail, WholeShapesPastTheCostTakeTheBoundedSum) {
    const struct {
        Beta p1, p2;
    } cases[] = {
        {uniform(2000, 100000), uniform(111, 11111)},   // 2,001 factors, 112 terms
        {uniform(111, 11111), uniform(2000, 100000)},
        {uniform(1500, 5000), uniform(200, 3000)},
        {uniform(99000, 100000), uniform(98500, 99000)},  // by the b shapes
        {uniform(2600, 1000000), uniform(130, 100000)},   // by 1 - P(Y > X): 131 terms,
        {uniform(2700, 1000000), uniform(130, 100000)},   // 2,601 and 2,701 factors
    };
    for (const auto& c : cases) {
        const ref50::R exact = ref50::exactGreater(
            static_cast<std::int64_t>(c.p1.a), static_cast<std::int64_t>(c.p1.b),
            static_cast<std::int64_t>(c.p2.a), static_cast<std::int64_t>(c.p2.b));
        const double up = static_cast<double>(exact), lo = static_cast<double>(1 - exact);
        const double gotUp = tarvolen::fast::tail(c.p1, c.p2, 0.0);
        const double gotLo = tarvolen::fast::lowerTail(c.p1, c.p2, 0.0);
        EXPECT_NEAR(gotUp, up, 1e-12) << c.p1.a << " " << c.p1.b << " vs " << c.p2.a << " " << c.p2.b;
        EXPECT_NEAR(gotLo, lo, 1e-12) << c.p1.a << " " << c.p1.b << " vs " << c.p2.a << " " << c.p2.b;
        const Beta nudged{std::nextafter(c.p1.a, 1e300), c.p1.b};
        EXPECT_NEAR(gotUp, tarvolen::fast::tail(nudged, c.p2, 0.0), 2e-12)
            << c.p1.a << " " << c.p1.b << " vs " << c.p2.a << " " << c.p2.b;
    }
}

// The bound counts what the first term and the terms round.  By the product
// a factor adding up b shapes that are not whole is up to 2.5 eps, by the
// gamma ratio (from fast::kFirstByGamma factors on, fast/sums.h) the first
// term's head's bound is 26 + factors / 128 eps whatever the shapes: so
// 2,001 factors and 112 terms take the sum over whole shapes and over shapes
// a half more alike (380 eps; by the product the latter were 5,338 eps, the
// panels), the value within 2e-12 of the panels at the first shape moved by
// one double step (1e-12 each).  Past kSumBound by the terms (1,000 and
// 1,200 of them, the b shapes not whole) the panels, seen in the shared
// integrator's tally.  (Below the crossover the weight can no longer push a
// tail past kSumBound in the engine: at most 351 factors, a tail over more
// than 708 terms has its complement's first term by the gamma ratio.)
TEST(FastTail, BoundedSumCountsWhatItRounds) {
    using tarvolen::quad::takeTally;
    const struct {
        Beta p1, p2;
        bool bySum;
    } cases[] = {
        {Beta{2001, 98001}, Beta{112, 11001}, true},
        // (Where long double is double the product runs: the panels.)
        {Beta{2001, 98001.5}, Beta{112, 11001.5}, tarvolen::fast::kGammaFirst},
        {Beta{1200, 5000.5}, Beta{1000, 3000.5}, false},
    };
    for (const auto& c : cases) {
        takeTally();
        const double got = tarvolen::fast::tail(c.p1, c.p2, 0.0);
        EXPECT_EQ(takeTally().integrals == 0, c.bySum) << c.p1.a << " " << c.p1.b;
        const Beta nudged{std::nextafter(c.p1.a, 1e300), c.p1.b};
        const double panels = tarvolen::fast::tail(nudged, c.p2, 0.0);
        EXPECT_GT(takeTally().integrals, 0u);
        EXPECT_NEAR(got, panels, 2e-12) << c.p1.a << " " << c.p1.b;
    }
}

// The interval's ends: their tail probabilities, from the 50-digit
// integral, within 1e-12 of the targets.  Tail probabilities down to 1e-9.
TEST(FastDiffInterval, EndsMeetTheirTargets) {
    const struct {
        Beta p1, p2;
        double q;
    } cases[] = {
        {uniform(3, 10), uniform(6, 20), 0.025},
        {uniform(0, 0), uniform(0, 0), 0.05},
        {uniform(120, 1000), uniform(100, 1000), 1e-9},
        {uniform(0, 500), uniform(1, 500), 0.025},
        {uniform(1000, 1000), uniform(0, 1000), 0.025},  // d next to 1
        {uniform(5, 1000000000), uniform(2, 1000000), 0.025},
        {Beta{0.5, 50.5}, Beta{3.5, 47.5}, 0.01},
        // The factor's posterior with a smaller shape from 100 to 1000, where
        // the nodes take the expansion (cdfForMany()): the lopsided 10^5 of
        // bench/experts.R, and a tiny tail whose nodes reach beyond
        // |y| = 0.6 (Boost's double there).
        {uniform(2000, 100000), uniform(111, 11111), 0.025},
        {uniform(300, 30000), uniform(150, 10000), 1e-9},
    };
    for (const auto& k : cases) {
        const Interval r = tarvolen::fast::diffInterval(k.p1, k.p2, k.q);
        ASSERT_LT(r.lower, r.upper);
        const double atLower = static_cast<double>(
            ref50::tail50({k.p1.a, k.p1.b}, {k.p2.a, k.p2.b}, r.lower));
        const double atUpper = static_cast<double>(
            ref50::tail50({k.p1.a, k.p1.b}, {k.p2.a, k.p2.b}, r.upper));
        EXPECT_NEAR(atLower, 1 - k.q, 1e-12) << k.p1.a << " " << k.p1.b << " lower " << r.lower;
        EXPECT_NEAR(atUpper, k.q, 1e-12) << k.p1.a << " " << k.p1.b << " upper " << r.upper;
        // The ends are the engine's own ends of the two searches.
        EXPECT_EQ(r.lower, tarvolen::fast::diffLower(k.p1, k.p2, k.q));
        EXPECT_EQ(r.upper, tarvolen::fast::diffUpper(k.p1, k.p2, k.q));
    }
}

// The median of the difference at a billion trials each (0.9 against
// 0.125): the difference is 1.4e-5 wide, so one double step of the end
// (1.1e-16 at 0.775) moves the tail by 3.1e-12 and the end has to be the
// double nearest the root (the search once stopped four doubles off, 9.4e-12
// in the tail).  The tail at the end from the 50-digit integral (about 10 s
// at these shapes, so one evaluation) is within half a step of 1/2, the step
// from the normal density at the mean (a few per cent above the true one,
// which the allowance of 5% covers).  Beside it, two identical arms of a
// billion trials: by symmetry the median is 0, and the end is within the
// tail tolerance over the density (5.6e-17) of it.
TEST(FastDiffInterval, MedianAtABillionTrialsIsTheNearestDouble) {
    const Beta p1 = uniform(900000000, 1000000000), p2 = uniform(123456789, 987654321);
    const Interval r = tarvolen::fast::diffInterval(p1, p2, 0.5);
    EXPECT_EQ(r.lower, r.upper);
    const double sigma = std::sqrt(ref50::sd({p1.a, p1.b}) * ref50::sd({p1.a, p1.b}) +
                                   ref50::sd({p2.a, p2.b}) * ref50::sd({p2.a, p2.b}));
    const double density = 1 / (std::sqrt(2 * M_PI) * sigma);
    const double step = density * (std::nextafter(r.upper, 1.0) - r.upper);
    const double atEnd =
        static_cast<double>(ref50::tail50({p1.a, p1.b}, {p2.a, p2.b}, r.upper));
    EXPECT_LE(std::fabs(atEnd - 0.5), std::max(1e-12, 0.5 * 1.05 * step))
        << "end " << r.upper << " tail " << atEnd;

    const Beta same = uniform(500000000, 1000000000);
    const Interval z = tarvolen::fast::diffInterval(same, same, 0.5);
    const double zDensity =
        1 / (std::sqrt(2 * M_PI) * std::sqrt(2.0) * ref50::sd({same.a, same.b}));
    EXPECT_LE(std::fabs(z.lower), 1e-12 / zDensity);
    EXPECT_LE(std::fabs(z.upper), 1e-12 / zDensity);
}

// Against the engine's own tails on a wider grid (cheap): the searches stop
// within 1e-13 of the target, or where the bracket is a few ulp wide.
TEST(FastDiffInterval, SearchesStopAtTheirTolerance) {
    const PairCase cs[] = {{0, 0, 0, 0},       {1, 1, 0, 1},       {0, 50, 50, 50},
                           {50, 50, 0, 50},    {9, 10, 1, 10},     {18, 900, 0, 100},
                           {0, 1000000, 1, 1000000}, {500000, 1000000, 499000, 1000000},
                           {0, 1000000000, 0, 1000000000}, {1000000000, 1000000000, 0, 10}};
    for (const PairCase& c : cs) {
        const Beta p1 = uniform(c.s1, c.n1), p2 = uniform(c.s2, c.n2);
        for (double q : {0.025, 1e-3, 1e-9}) {
            const Interval r = tarvolen::fast::diffInterval(p1, p2, q);
            const double lo = tarvolen::fast::lowerTail(p1, p2, r.lower, 1e-15);
            const double up = tarvolen::fast::tail(p1, p2, r.upper, 1e-15);
            // 1e-13 of the search plus the engine's own error of the tails.
            EXPECT_NEAR(lo, q, 1e-12) << c.s1 << "/" << c.n1 << " " << c.s2 << "/" << c.n2 << " " << q;
            EXPECT_NEAR(up, q, 1e-12) << c.s1 << "/" << c.n1 << " " << c.s2 << "/" << c.n2 << " " << q;
            EXPECT_GE(r.lower, -1.0);
            EXPECT_LE(r.upper, 1.0);
        }
    }
}

TEST(FastDiffInterval, Limits) {
    const Beta p{4, 8}, q{7, 15};
    const Interval zero = tarvolen::fast::diffInterval(p, q, 0.0);
    EXPECT_EQ(zero.lower, -1.0);
    EXPECT_EQ(zero.upper, 1.0);
    const Interval one = tarvolen::fast::diffInterval(p, q, 1.0);
    EXPECT_EQ(one.lower, 1.0);
    EXPECT_EQ(one.upper, -1.0);
    const Interval nan = tarvolen::fast::diffInterval(p, q, kNaN);
    EXPECT_TRUE(std::isnan(nan.lower) && std::isnan(nan.upper));
}

// The one-proportion interval: its mass, at 50 digits, within 1e-12 of
// 1 - alphaLevel, except where an end next to 0 or 1 cannot be placed that
// finely: then within the mass of one ulp at that end (density * ulp).
TEST(FastCentredInterval, MassMeetsItsTarget) {
    const double counts[][2] = {{0, 0},     {0, 1},       {1, 1},       {3, 10},      {0, 10},
                                {10, 10},   {6, 50},      {120, 1000},  {0, 1000},    {1000, 1000},
                                {1, 100000}, {60000, 500000}, {0, 1000000000}, {1000000000, 1000000000},
                                {5, 1000000000}, {500000000, 1000000000}};
    for (const auto& c : counts) {
        for (double alpha : {0.05, 0.5, 1e-6, 1e-9}) {
            const Beta p = uniform(c[0], c[1]);
            const double centre = c[1] > 0 ? c[0] / c[1] : 0.5;
            const Interval r = tarvolen::fast::centredInterval(p, centre, alpha);
            const double mass = static_cast<double>(ref50::mass50({p.a, p.b}, r.lower, r.upper));
            double limit = 1e-12;
            for (double end : {r.lower, r.upper}) {
                if (end > 0 && end < 1) {
                    const double ulp = std::nextafter(end, 2.0) - end;
                    const double dens = static_cast<double>(
                        boost::math::ibeta_derivative(ref50::R(p.a), ref50::R(p.b), ref50::R(end)));
                    limit = std::max(limit, dens * ulp);
                }
            }
            EXPECT_NEAR(mass, 1 - alpha, limit) << c[0] << "/" << c[1] << " alpha " << alpha;
            // Centred: both ends at the same distance unless clipped.
            const double h = std::max(centre - r.lower, r.upper - centre);
            if (r.lower > 0 && r.upper < 1) {
                EXPECT_NEAR(centre - r.lower, r.upper - centre, 4e-16 + 1e-15 * h);
            }
        }
    }
}

TEST(FastCentredInterval, LimitsAndArguments) {
    const Beta p{4, 8};
    const Interval all = tarvolen::fast::centredInterval(p, 0.3, 0.0);
    EXPECT_EQ(all.lower, 0.0);
    EXPECT_EQ(all.upper, 1.0);
    const Interval none = tarvolen::fast::centredInterval(p, 0.3, 1.0);
    EXPECT_EQ(none.lower, 0.3);
    EXPECT_EQ(none.upper, 0.3);
    EXPECT_TRUE(std::isnan(tarvolen::fast::centredInterval(p, kNaN, 0.05).lower));
    EXPECT_TRUE(std::isnan(tarvolen::fast::centredInterval(p, 0.3, kNaN).upper));
    try {
        tarvolen::fast::centredInterval(p, 1.5, 0.05);
        ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_EQ(std::string(e.what()), "expected a centre in [0, 1], got 1.5");
    }
    // Pinned: succ = 0 keeps the lower end at 0, succ = trials the upper at 1.
    EXPECT_EQ(tarvolen::fast::centredInterval(uniform(0, 20), 0.0, 0.05).lower, 0.0);
    EXPECT_EQ(tarvolen::fast::centredInterval(uniform(20, 20), 1.0, 0.05).upper, 1.0);
}

// Every element depends on its arguments only: the same bits on 1 and on
// 4 threads, in any order.
TEST(FastEngine, BitIdenticalOnAnyThreadCount) {
    std::vector<Beta> p1s, p2s;
    for (double n : {10.0, 1000.0, 1e6}) {
        for (double f : {0.0, 0.1, 0.5, 1.0}) {
            p1s.push_back(uniform(std::floor(f * n), n));
            p2s.push_back(uniform(std::floor(0.4 * f * n), n / 2));
        }
    }
    const std::size_t n = p1s.size();
    auto compute = [&](int threads) {
        std::vector<double> out(4 * n);
        const tarvolen::BatchFailure failure = tarvolen::parallelFor(
            n, threads, 1,
            [&](std::size_t i) {
                const Interval r = tarvolen::fast::diffInterval(p1s[i], p2s[i], 0.025);
                out[4 * i] = r.lower;
                out[4 * i + 1] = r.upper;
                out[4 * i + 2] = tarvolen::fast::tail(p1s[i], p2s[i], 0.01);
                out[4 * i + 3] = tarvolen::fast::band(p1s[i], p2s[i], 0.02);
            },
            [] {});
        EXPECT_FALSE(failure.failed) << failure.message;
        return out;
    };
    const std::vector<double> one = compute(1), four = compute(4);
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(std::memcmp(&one[i], &four[i], sizeof(double)), 0) << i;
    }
}

// A shape s in (1, 2) next to 0 or 1 leaves the narrower posterior's
// density a kink (distance)^(s - 1) at that end (the engine maps it away).
// Reference: with the wider posterior Beta(k, b2), k whole, its
// distribution function is 1 - sum_{j<k} G(b2 + j) / (G(b2) j!) x^j
// (1 - x)^b2, so P(p2 <= p1) = 1 - sum_{j<k} G(b2 + j) / (G(b2) j!)
// B(a1 + j, b1 + b2) / B(a1, b1): a finite sum of k terms at 50 digits
// (first term from 50-digit lgamma, the others by their exact ratio), right
// to far below 1e-30.  Each case in both orientations (the kink at 0 and,
// mirrored, at 1) and both tails, within the engine's 1e-12.
TEST(FastTail, KinkAtAnEndMatchesTheFiniteSum) {
    using ref50::R;
    auto below = [](double a1, double b1, int k, double b2) {  // P(Beta(k, b2) <= Beta(a1, b1))
        using boost::math::lgamma;
        R term = exp(lgamma(R(b1) + R(b2)) + lgamma(R(a1) + R(b1)) -
                     lgamma(R(a1) + R(b1) + R(b2)) - lgamma(R(b1)));
        R sum = term;
        for (int j = 0; j + 1 < k; ++j) {
            term *= (R(b2) + j) / R(j + 1) * (R(a1) + j) / (R(a1) + R(b1) + R(b2) + j);
            sum += term;
        }
        return 1 - sum;
    };
    struct KinkCase {
        double s, n;  // the narrower posterior Beta(s, n)
        int k;
        double b2;  // the wider Beta(k, b2)
    };
    const KinkCase cases[] = {
        {1.1, 999999999.01, 2, 1e8},  {1.5, 1e9, 3, 2e8},      {1.9, 1e9, 2, 5e8},
        {1.01, 1e8, 2, 1e7},          {1.1, 1e6 + 0.1, 2, 1e5}, {1.5, 1e6, 4, 1e6},
        {1.99, 1e7, 3, 3e6},
    };
    for (const auto& c : cases) {
        const double want = static_cast<double>(below(c.s, c.n, c.k, c.b2));
        const std::string where = std::to_string(c.s) + ", " + std::to_string(c.n) + " vs " +
                                  std::to_string(c.k) + ", " + std::to_string(c.b2);
        ASSERT_GT(want, 1e-3) << where;  // a tail that the kink's mass matters to
        ASSERT_LT(want, 1 - 1e-3) << where;
        // Kink at 0: P(p1 - p2 >= 0) with p1 = Beta(s, n).
        EXPECT_NEAR(tarvolen::fast::tail({c.s, c.n}, {double(c.k), c.b2}, 0.0), want, 1e-12)
            << where;
        EXPECT_NEAR(tarvolen::fast::lowerTail({c.s, c.n}, {double(c.k), c.b2}, 0.0), 1 - want,
                    1e-12)
            << where;
        // Kink at 1: the mirror, P(p2' - p1' >= 0) with p1' = Beta(n, s).
        EXPECT_NEAR(tarvolen::fast::tail({c.b2, double(c.k)}, {c.n, c.s}, 0.0), want, 1e-12)
            << where;
        EXPECT_NEAR(tarvolen::fast::lowerTail({c.n, c.s}, {c.b2, double(c.k)}, 0.0), want, 1e-12)
            << where;
    }
}

// The median of p1 - p2 at a billion trials with the kink next to 1
// (999999999 of 1e9 against 5e8 of 1e9, prior Beta(0.01, 0.1)): both ends
// of the 0-width interval hold 0.5 on either side, by the 50-digit
// integral (tail50(), good to 1e-20 where checked against the finite sum).
// The two 50-digit integrals take about two minutes: run with
// TARVOLEN_STRESS_FULL set (the posterior itself is in the table above).
TEST(FastDiffInterval, MedianNextToAKinkAtABillionTrials) {
    if (!std::getenv("TARVOLEN_STRESS_FULL")) GTEST_SKIP() << "set TARVOLEN_STRESS_FULL to run";
    const Beta p1{999999999.01, 1.1}, p2{500000000.01, 500000000.1};
    const Interval iv = tarvolen::fast::diffInterval(p1, p2, 0.5);
    ASSERT_TRUE(std::isfinite(iv.lower) && std::isfinite(iv.upper));
    const double atLower = static_cast<double>(ref50::tail50({p1.a, p1.b}, {p2.a, p2.b}, iv.lower));
    const double atUpper = static_cast<double>(ref50::tail50({p1.a, p1.b}, {p2.a, p2.b}, iv.upper));
    // The ends are doubles: between neighbours the tail moves by the
    // density of p1 - p2 (normal to far below 1e-3 here) times one ulp, 1.4e-12
    // next to 0.5, so the nearest double meets 0.5 within half of that on
    // top of the engine's 1e-12.
    const double sigma = std::sqrt(ref50::sd({p1.a, p1.b}) * ref50::sd({p1.a, p1.b}) +
                                   ref50::sd({p2.a, p2.b}) * ref50::sd({p2.a, p2.b}));
    const double density = 1 / (std::sqrt(2 * M_PI) * sigma);
    const double step = density * (std::nextafter(iv.upper, 1.0) - iv.upper);
    EXPECT_NEAR(atLower, 0.5, 1e-12 + 0.5 * step) << iv.lower;
    EXPECT_NEAR(atUpper, 0.5, 1e-12 + 0.5 * step) << iv.upper;
}
