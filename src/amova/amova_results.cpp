#include "amova/amova_results.h"

amova_results::amova_results()
    : locus(0), type(0), df1(0), SSD1(0), vc1(0), df2(0), SSD2(0), vc2(0), df3(0), SSD3(0),
      vc3(0), df4(0), SSD4(0), vc4(0), dfT(0), SSDT(0), vcT(0), FST(0), FSC(0), FCT(0), FIT(0),
      FIS(0), P_FST(0), P_FSC(0), P_FCT(0), P_FIT(0), P_FIS(0), Va(0, 1000), Vb(0, 1000),
      Vc(0, 1000), Vd(0, 1000), popFST(0, 10), popFIS(10, 10), popExtra(10, 10) {}

void amova_results::set_amova_results(int d1, double s1, double v1, int d2, double s2, double v2,
                                      int d3, double s3, double v3, int d4, double s4, double v4,
                                      int dT, double sT, double vT, double fst, double fsc,
                                      double fct, double fit, double fis, double pfst,
                                      double pfsc, double pfct, double pfit, double pfis,
                                      const double* popValues1, const double* popValues2,
                                      const double* popValues3, int n) {
    df1 = d1, SSD1 = s1, vc1 = v1;
    df2 = d2, SSD2 = s2, vc2 = v2;
    df3 = d3, SSD3 = s3, vc3 = v3;
    df4 = d4, SSD4 = s4, vc4 = v4;
    dfT = dT, SSDT = sT, vcT = vT;
    FST = fst, FSC = fsc, FCT = fct, FIT = fit, FIS = fis;
    P_FST = pfst, P_FSC = pfsc, P_FCT = pfct, P_FIT = pfit, P_FIS = pfis;
    for (int i = 0; i < n; ++i) {
        if (popValues1) popFST.Add(popValues1[i]);
        if (popValues2) popFIS.Add(popValues2[i]);
        if (popValues3) popExtra.Add(popValues3[i]);
    }
    type = 0;
}
