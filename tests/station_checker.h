// The checker of a multi-station run: reads the stations' logs (tools/station_log.h) and the address
// file they shared, and lists every way in which the file does not match what the stations did.
//
// Each write leaves its own version token in the card (NOTES), and each change logs the version it
// had read and checked just before writing. So a card's history can be walked back from the version
// the file holds now, change by change, to the add (or the starting card) it began with. A write that
// a station saw done but that is not on that path was lost: overwritten by a station that had not
// seen it. A "conflict" a station reported must name a version that really came after the one it had
// read (or a card that is really gone), so a report is never made up either.
#pragma once
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct StationRun {
  struct Write {
    bool is_add = false;
    int64_t recno = 0;  // 0 for an add that was not seen done
    std::string base;   // the version a change was made over
    bool done = false;
    bool anywhere = false;  // a change stored on its card or anew, the station could not see which
  };
  struct Delete {
    int64_t recno = 0;
    std::string seen;
    bool done = false;
  };
  struct Conflict {
    int64_t recno = 0;
    std::string seen, found;
  };

  std::map<std::string, Write> writes;   // by the version token they wrote
  std::vector<Delete> deletes;
  std::vector<Conflict> conflicts;
  std::vector<std::string> failures;     // "failed" lines
  int ended = 0;                         // logs that reached "end"

  // The starting cards: record number and version token.
  std::map<int64_t, std::string> initial;

  void read_log(const std::string& path, std::vector<std::string>& problems) {
    std::ifstream in(path);
    if (!in) {
      problems.push_back("no log " + path);
      return;
    }
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "add") {
        std::string t;
        words >> t;
        note_write(t, {true, 0, "", false}, problems);
      } else if (kind == "added") {
        std::string t;
        int64_t r = 0;
        words >> t >> r;
        writes[t].recno = r;
        writes[t].done = true;
      } else if (kind == "change") {
        int64_t r = 0;
        std::string seen, t;
        words >> r >> seen >> t;
        note_write(t, {false, r, seen, false}, problems);
      } else if (kind == "readded") {
        // The change became an add: its card had been deleted, so the form stored it anew (as card
        // 0: on its card or anew, gone or changed again before the station could look).
        std::string t;
        int64_t r = 0;
        words >> t >> r;
        if (r == 0) {
          writes[t].anywhere = true;
        } else {
          writes[t].is_add = true;
          writes[t].recno = r;
        }
        writes[t].done = true;
      } else if (kind == "changed") {
        int64_t r = 0;
        std::string t;
        words >> r >> t;
        writes[t].done = true;
      } else if (kind == "delete") {
        Delete d;
        words >> d.recno >> d.seen;
        deletes.push_back(d);
      } else if (kind == "deleted") {
        int64_t r = 0;
        words >> r;
        for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
          if (it->recno == r && !it->done) {
            it->done = true;
            break;
          }
      } else if (kind == "conflict") {
        Conflict c;
        words >> c.recno >> c.seen >> c.found;
        conflicts.push_back(c);
      } else if (kind == "failed") {
        failures.push_back(path + ": " + line);
      } else if (kind == "end") {
        ++ended;
      }
    }
  }

  // Everything wrong with the SQLite file at `db_path` after the run.
  std::vector<std::string> check(const std::string& db_path, std::vector<std::string> problems = {}) const {
    std::map<int64_t, std::string> cards;
    read_file(db_path, cards, problems);
    return check_cards(cards, problems);
  }

  // Everything wrong with the cards (record number and version) the file holds after the run.
  std::vector<std::string> check_cards(const std::map<int64_t, std::string>& cards,
                                       std::vector<std::string> problems) const {
    std::map<std::string, int> copies;
    for (const auto& [r, t] : cards) ++copies[t];
    auto where = [](int64_t r) { return "card " + std::to_string(r) + ": "; };

    for (const auto& [t, n] : copies)
      if (n > 1) problems.push_back("version " + t + " is on " + std::to_string(n) + " cards");

    // Versions on each present card's history, and the add or starting card it began with.
    std::map<int64_t, std::set<std::string>> history;
    std::map<std::string, int64_t> root_of;
    for (const auto& [r, t] : cards) {
      std::set<std::string> path;
      std::string root;
      if (!walk_back(r, t, path, root)) {
        problems.push_back(where(r) + "version " + t + " has no history of writes back to an add");
        continue;
      }
      history[r] = path;
      if (!root.empty()) {
        if (root_of.count(root) != 0) problems.push_back("add " + root + " began two cards");
        root_of[root] = r;
      }
    }
    // A deleted card's history ends with the version a delete was made over. (Two stations may both
    // see their delete done: the second finds the card already gone, as its user wanted.)
    std::map<int64_t, std::vector<std::set<std::string>>> deleted_histories;
    std::set<std::string> deleted_roots;
    for (const Delete& d : deletes) {
      if (cards.count(d.recno) != 0) {
        if (d.done) problems.push_back(where(d.recno) + "deleted, but still in the file");
        continue;
      }
      std::set<std::string> path;
      std::string root;
      if (walk_back(d.recno, d.seen, path, root)) {
        deleted_histories[d.recno].push_back(path);
        if (!root.empty()) deleted_roots.insert(root);
      }
    }

    for (const auto& [t, w] : writes) {
      if (!w.done || w.anywhere) continue;
      if (w.is_add) {
        auto began = root_of.find(t);
        if (began != root_of.end()) {
          if (w.recno != 0 && began->second != w.recno)
            problems.push_back(where(w.recno) + "added as " + t + ", but that card began card " +
                               std::to_string(began->second));
        } else if (deleted_roots.count(t) == 0) {
          problems.push_back(where(w.recno) + "added as " + t + ", gone without a delete");
        }
        continue;
      }
      if (cards.count(w.recno) != 0) {
        if (history[w.recno].count(t) == 0)
          problems.push_back(where(w.recno) + "change " + t + " (over " + w.base + ") was lost");
        continue;
      }
      bool on_a_deleted_history = false;
      if (auto it = deleted_histories.find(w.recno); it != deleted_histories.end())
        for (const auto& path : it->second) on_a_deleted_history = on_a_deleted_history || path.count(t) != 0;
      if (!on_a_deleted_history)
        problems.push_back(where(w.recno) + "change " + t + " was lost: the card was deleted over another version");
    }
    // Two writes seen done over one version: the second did not see the first.
    std::map<std::pair<int64_t, std::string>, std::string> over;
    for (const auto& [t, w] : writes) {
      if (!w.done || w.is_add || w.anywhere) continue;
      auto [it, fresh] = over.emplace(std::make_pair(w.recno, w.base), t);
      if (!fresh) problems.push_back(where(w.recno) + "changes " + it->second + " and " + t + " were both made over " + w.base);
    }

    for (const Conflict& c : conflicts) {
      if (c.found == "-") {
        if (cards.count(c.recno) != 0) problems.push_back(where(c.recno) + "reported gone, but it is in the file");
        continue;
      }
      std::set<std::string> path;
      std::string root;
      if (c.found == c.seen || !walk_back(c.recno, c.found, path, root) || path.count(c.seen) == 0)
        problems.push_back(where(c.recno) + "reported changed from " + c.seen + " to " + c.found +
                           ", which is not a later version");
    }
    for (const std::string& f : failures) problems.push_back(f);
    return problems;
  }

  // The cards whose version no station saw stored (nor was a starting card): stored although the
  // station was told otherwise, or never told. Only a run whose stations all ended normally can ask.
  std::vector<std::string> unreported(const std::map<int64_t, std::string>& cards) const {
    std::vector<std::string> problems;
    for (const auto& [r, t] : cards) {
      auto w = writes.find(t);
      bool started = initial.count(r) != 0 && initial.at(r) == t;
      if (!started && (w == writes.end() || !w->second.done))
        problems.push_back("card " + std::to_string(r) + ": version " + t + " is stored, but no station saw it stored");
    }
    return problems;
  }

  int done(bool adds) const {
    int n = 0;
    for (const auto& [t, w] : writes) n += w.done && w.is_add == adds ? 1 : 0;
    return n;
  }
  int done_deletes() const {
    int n = 0;
    for (const Delete& d : deletes) n += d.done ? 1 : 0;
    return n;
  }

 private:
  void note_write(const std::string& t, const Write& w, std::vector<std::string>& problems) {
    if (writes.count(t) != 0) problems.push_back("version " + t + " written twice");
    writes[t] = w;
  }

  // Walks from version `t` of card `r` back to its beginning; `root` is the add's version (empty for
  // a starting card). False when the chain breaks: a version nobody logged, or one of another card.
  bool walk_back(int64_t r, std::string t, std::set<std::string>& path, std::string& root) const {
    for (;;) {
      if (!path.insert(t).second) return false;
      if (auto it = initial.find(r); it != initial.end() && it->second == t) {
        root.clear();
        return true;
      }
      auto w = writes.find(t);
      if (w == writes.end()) return false;
      // A change stored where its station could not see: on this card, it goes on to its base.
      if (w->second.is_add || (w->second.anywhere && w->second.recno != r)) {
        root = t;
        return true;
      }
      if (w->second.recno != r) {
        // A change not seen done may have been stored anew, as another card, when its card was
        // deleted meanwhile: it then begins that card.
        if (w->second.done) return false;
        root = t;
        return true;
      }
      t = w->second.base;
    }
  }

  static void read_file(const std::string& db_path, std::map<int64_t, std::string>& cards,
                        std::vector<std::string>& problems) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      problems.push_back("cannot open " + db_path);
      sqlite3_close(db);
      return;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (verdict != "ok") problems.push_back("integrity check: " + verdict);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT recno, NOTES FROM cards", -1, &st, nullptr) != SQLITE_OK) {
      problems.push_back(std::string("cannot read the cards: ") + sqlite3_errmsg(db));
    } else {
      while (sqlite3_step(st) == SQLITE_ROW) {
        cards[sqlite3_column_int64(st, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
};
