// Calling convention of everything that crosses the host boundary: the
// exported entry points, the host callbacks and the kernel services. On the
// 32-bit Windows target it is the build's choice (ILBM_CALLING_CONVENTION:
// stdcall, or cdecl with ILBM_HOST_CDECL defined), since it must be the
// host's. DllMain is called by the system loader, never by the host, and so
// keeps the system's own convention in either build.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#if defined(ILBM_HOST_CDECL)
#define HOST_CALL __cdecl
#else
#define HOST_CALL __stdcall
#endif
#define SYSTEM_CALL __stdcall
#else
#define HOST_CALL
#define SYSTEM_CALL
#endif

#if defined(_WIN32)
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif
