// The log of one headless station: one line per event, written straight to the file (no buffer), so
// a station killed at any moment leaves every line it had finished. A write is logged twice: its
// intent just before it starts and its outcome once the file has taken it, so a checker can tell a
// store the station saw done from one that may or may not have happened.
//
//   start STATION SEED PID
//   add TOKEN                     about to add a card carrying TOKEN
//   added TOKEN RECNO             ... the add is done
//   change RECNO SEEN TOKEN       about to rewrite card RECNO, read as version SEEN, as version TOKEN
//   changed RECNO TOKEN           ... the change is done
//   delete RECNO SEEN             about to delete card RECNO, read as version SEEN
//   deleted RECNO                 ... the delete is done
//   conflict RECNO SEEN FOUND     card RECNO was read as SEEN but is FOUND now (- when it is gone):
//                                 another station changed it, nothing was written
//   failed TEXT                   a write or read failed with this message
//   end STATUS                    the program ended with this status
//
// A card's version token is its NOTES field ("none" for a card without one). It never reads or writes the address file itself.
#pragma once
#include <string>

class StationLog {
 public:
  explicit StationLog(const std::string& path);
  ~StationLog();
  StationLog(const StationLog&) = delete;
  StationLog& operator=(const StationLog&) = delete;

  bool ok() const { return fd_ >= 0; }
  void line(const std::string& text);

 private:
  int fd_ = -1;
};
