// Calling convention of everything that crosses the host boundary: the
// exported entry points, the host callbacks and the kernel services.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

#if defined(_WIN32)
#define FLT_EXPORT
#else
#define FLT_EXPORT __attribute__((visibility("default")))
#endif
