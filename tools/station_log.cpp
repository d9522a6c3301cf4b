// The station log's file: opened for appending, each line one write(2).
#include "tools/station_log.h"

#include <fcntl.h>
#include <unistd.h>

StationLog::StationLog(const std::string& path) {
  // A failed open leaves fd_ negative, which ok() reports and line() ignores.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

StationLog::~StationLog() {
  if (fd_ >= 0) ::close(fd_);
}

void StationLog::line(const std::string& text) {
  if (fd_ < 0) return;
  // Text and newline share one buffer so that a single appending write can carry the whole line;
  // the loop resumes after a short write.
  std::string out = text + "\n";
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}
