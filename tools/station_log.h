// The log of one headless station: one line per event, written straight to the file (no buffer), so
// a station killed at any moment leaves every line it had finished. A write is logged twice: its
// intent just before it starts and its outcome once the file has taken it, so a checker can tell a
// store the station saw done from one that may or may not have happened.
//
//   start STATION SEED PID
//   ready                         the program is up and waits for its first key
//   add TOKEN                     the form is open to add a card carrying TOKEN
//   added TOKEN RECNO             ... the form stored it (RECNO 0: it was changed or gone before the
//                                 station could look where it went)
//   change RECNO SEEN TOKEN       the form is open on card RECNO, showing version SEEN; it will store
//                                 version TOKEN
//   changed RECNO TOKEN           ... the form stored it
//   readded TOKEN RECNO           ... another station had deleted the card, so the form stored it anew
//                                 as card RECNO (RECNO 0: the card was gone and the version found
//                                 nowhere when the station looked: it was stored on the card, or
//                                 anew, and changed or deleted before the station could look)
//   delete RECNO SEEN             the form is open to delete card RECNO, showing version SEEN
//   deleted RECNO                 ... the form closed: the card is gone
//   conflict RECNO SEEN FOUND     the form said "Changed by another station": card RECNO was SEEN when
//                                 the form opened and is FOUND now; nothing was written
//   retry RECNO TEXT              the form kept the card with this message (a lost server, a busy file);
//                                 the station stores it again
//   refused RECNO TEXT            the form kept the card with this message, and the station gave up
//                                 on it after its tries (cancelled the form)
//   continued after a lost server the stop prompt named a lost server; the station went on with Enter
//   failed TEXT                   something that must not happen, with its message
//   end STATUS                    the program ended with this end code
//
// A card's version token is its NOTES field ("none" for a card without one). This module never reads
// or writes the address file itself.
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
