// The threads a Windows process runs now, as the system's snapshot lists
// them: for the wine hosts, which check that no thread of the module's
// runs beside a callback. -1 when no snapshot can be taken.
#pragma once
#include <windows.h>
#include <tlhelp32.h>

namespace winetest {

inline int threadsOfProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

}  // namespace winetest
