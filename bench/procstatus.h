#pragma once
// A process's own account of its memory, for the watchdogs of the hostile-input runs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); pid 0 is this process; -1 when unread.
inline long ProcStatusKiB(pid_t pid, const char *key)
{
    const std::string path = pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
            kb = std::atol(line + n + 1);
            break;
        }
    std::fclose(f);
    return kb;
}
