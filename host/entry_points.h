// The module's exported entry points, as a host declares them.
#pragma once
#include <cstdint>

#include "host/filter_extension.h"
#include "host/host_call.h"
#include "host/host_records.h"

extern "C" {
FLT_EXPORT std::int32_t SYSTEM_CALL DllMain(void* instance, std::uint32_t reason, void* reserved);
FLT_EXPORT std::int32_t HOST_CALL fltInfo(InfoRequest* request);
FLT_EXPORT std::int32_t HOST_CALL fltLoad(LoadRequest* request);
FLT_EXPORT std::int32_t HOST_CALL fltSave(SaveRequest* request);
FLT_EXPORT std::int32_t HOST_CALL fltDeletePage(DeletePageRequest* request);

// The extension (host/filter_extension.h): each is the plain entry point
// with the host's FltExtension; a null extension is the plain call.
FLT_EXPORT std::int32_t HOST_CALL fltInfoEx(InfoRequest* request, const FltExtension* extension);
FLT_EXPORT std::int32_t HOST_CALL fltLoadEx(LoadRequest* request, const FltExtension* extension);
FLT_EXPORT std::int32_t HOST_CALL fltSaveEx(SaveRequest* request, const FltExtension* extension);
// The FLT_EXTENSION_VERSION of the fields this module knows.
FLT_EXPORT std::uint32_t HOST_CALL fltExtensionVersion();
}
