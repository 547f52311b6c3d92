// The forms of a hot routine a test holds to its plain reference: the
// module's own choice, the word-wide form that processors without SSE2 run,
// and the SSE2 and AVX2 forms where the build has them and this processor
// can run them. Each is forced in turn, so every side of the module's choice
// is tested on any machine.
#pragma once
#include <vector>

#include "ilbm/cpu_features.h"

namespace ilbmtest {

template <typename Form>
struct NamedForm {
    const char* name;
    Form run;
};

template <typename Form>
std::vector<NamedForm<Form>> codeForms(Form chosen, Form portable, Form sse2, Form avx2 = nullptr) {
    std::vector<NamedForm<Form>> forms = {{"default", chosen}, {"portable", portable}};
    if (sse2 != nullptr && ilbm::cpuHasSse2()) forms.push_back({"sse2", sse2});
    if (avx2 != nullptr && ilbm::cpuHasAvx2()) forms.push_back({"avx2", avx2});
    return forms;
}

}  // namespace ilbmtest

// The SSE2 form's name where the build has one, else no form.
#if ILBM_SSE2_FORMS
#define ILBMTEST_SSE2_FORM(form) form
#else
#define ILBMTEST_SSE2_FORM(form) nullptr
#endif
#if ILBM_AVX2_FORMS
#define ILBMTEST_AVX2_FORM(form) form
#else
#define ILBMTEST_AVX2_FORM(form) nullptr
#endif
