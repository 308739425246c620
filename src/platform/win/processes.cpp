#include "platform/win/processes.h"

#include "platform/win/wide.h"
#include "platform/win/win32.h"

#include <tlhelp32.h>

namespace platform::win {

std::vector<ProcessEntry> process_list() {
    std::vector<ProcessEntry> list;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return list;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE;
         more = Process32NextW(snapshot, &entry)) {
        list.push_back({entry.th32ProcessID, narrow(std::wstring(entry.szExeFile))});
    }
    CloseHandle(snapshot);
    return list;
}

}  // namespace platform::win
