// The module's exported entry points, as a host declares them.
#pragma once
#include <cstdint>

#include "host/host_call.h"
#include "host/host_records.h"

extern "C" {
FLT_EXPORT std::int32_t SYSTEM_CALL DllMain(void* instance, std::uint32_t reason, void* reserved);
FLT_EXPORT std::int32_t HOST_CALL fltInfo(InfoRequest* request);
FLT_EXPORT std::int32_t HOST_CALL fltLoad(LoadRequest* request);
FLT_EXPORT std::int32_t HOST_CALL fltSave(SaveRequest* request);
FLT_EXPORT std::int32_t HOST_CALL fltDeletePage(DeletePageRequest* request);
}
