// The steps a save of an animation's frames shares with every save: how
// the target is opened, the words the host's conversion fills, and the
// image written as a whole FORM ILBM.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "host/host_records.h"
#include "host/kernel_services.h"

namespace ilbm {

inline constexpr std::int32_t kCreate = KRN_O_UNTRANSLATED | KRN_O_CREATE | KRN_O_TRUNCATE | KRN_O_READWRITE;
inline constexpr std::int32_t kExisting = KRN_O_UNTRANSLATED | KRN_O_READWRITE;

// The three words only the host's callbacks fill.
struct Conversion {
    HostValue state = 0;
    std::uint8_t* rowBuffer = nullptr;
    HostColorTable* colorTable = nullptr;
};

// The host's beginConversion of the request's bitmap at the save's depth,
// and its answer (1 goes on); endConversion follows on every path.
std::int32_t beginHostConversion(FilterContext& context, SaveRequest& request, Conversion& conversion);
void endHostConversion(SaveRequest& request, Conversion& conversion);

// FLTMSG_WRITE_HEADER to FLTMSG_END_WRITE: the image at the file's end,
// its rows from the host's conversion; `work` holds one raw row.
std::int32_t writeImage(FilterContext& context, std::int32_t file, SaveRequest& request, Conversion& conversion,
                        std::uint8_t* work);

}  // namespace ilbm
