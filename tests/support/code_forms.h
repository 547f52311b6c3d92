// The forms of a hot routine a test holds to its plain reference: the
// module's own choice, the word-wide form that processors without SSE2 run,
// and the SSE2 form where this processor can run it. Each is forced in
// turn, so both sides of the module's choice are tested on any machine.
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
std::vector<NamedForm<Form>> codeForms(Form chosen, Form portable, Form sse2) {
    std::vector<NamedForm<Form>> forms = {{"default", chosen}, {"portable", portable}};
    if (sse2 != nullptr && ilbm::cpuHasSse2()) forms.push_back({"sse2", sse2});
    return forms;
}

}  // namespace ilbmtest

// The SSE2 form's name where the build has one, else no form.
#if ILBM_SSE2_FORMS
#define ILBMTEST_SSE2_FORM(form) form
#else
#define ILBMTEST_SSE2_FORM(form) nullptr
#endif
