// This process's figures from /proc/self/status, for the benchmarks' memory counters: a field in KiB
// ("VmRSS:" now, "VmHWM:" at the peak), -1 when the field is missing. Linux only; it reads nothing else.
#pragma once
#include <cstring>
#include <fstream>
#include <string>

inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// The resident size now, in MiB.
inline double rss_mib() { return static_cast<double>(status_kib("VmRSS:")) / 1024.0; }
