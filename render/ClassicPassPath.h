// Which row kernels the Classic passes run: the scalar general ones, which
// run on any processor, or, where the processor has AVX2, vector kernels
// that give the same bytes (the same integer and single-precision steps on
// every value). The choice is made at run time.
#ifndef VORLANT_RENDER_CLASSIC_PASS_PATH_H
#define VORLANT_RENDER_CLASSIC_PASS_PATH_H

enum class ClassicPassPath {
    kFastest,  // the vector kernels where the processor has them (default)
    kGeneral,  // always the general kernels
};

// Sets the path for passes started from now on. Tests force kGeneral to
// check the vector kernels against the general ones.
void SetClassicPassPath(ClassicPassPath path);

// True when the passes run the AVX2 kernels: the processor has AVX2 and the
// path is kFastest.
bool ClassicPassesUseAvx2();

#endif
