// The checker of a multi-station run: reads the stations' logs (tools/station_log.h) and the address
// file they shared, and lists every way in which the file does not match what the stations did.
//
// Each write leaves its own version token in the card (NOTES), and each change logs the version it
// had read and checked just before writing. So a card's history can be walked back from the version
// the file holds now, change by change, to the add (or the starting card) it began with. A write that
// a station saw done but that is not on that path was lost: overwritten by a station that had not
// seen it. A "conflict" a station reported must name a version that really came after the one it had
// read (or a card that is really gone), so a report is never made up either.
//
// The commands run beside the stations are logged by the soak test in the same way, in the order
// things happened; a command killed leaves its first line only:
//
//   import ID CARDS BATCH   `kestrova import` began on a file of CARDS cards, card N carrying the
//                           version iID.N, which it writes in that order, BATCH to a transaction
//   imported ID ADDED       ... it ended with status 0 and reported "ADDED cards added"
//   export ID FORMAT LOGS   `kestrova export FORMAT` (csv or vcard) began, writing export-ID.out;
//                           LOGS are the stations' logs as they stood: "station-1.log=BYTES ..."
//   exported ID             ... it ended with status 0
//   find ID iK. LOGS        `kestrova find iK.` (the cards of import K) began, writing find-ID.out
//   found ID                ... it ended (status 0, or 1 when nothing matched)
//
// An import card is the root of a history, as an add is. The cards of an import that ended must all
// be there (or be accounted for by a station's change or delete), each once; those of a killed
// import must be whole batches, in order. An export or a find reads one snapshot: it must be
// well-formed, list no card twice and no version nobody wrote, show each import's batches whole,
// and an export must hold as many cards as the file can have held while it ran. What a station
// logged done before the snapshot began must be in it: an export lists each such write (or a later
// version of its card, or its card was deleted), and neither lists a version replaced or deleted.
#pragma once
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_output.h"

struct StationRun {
  // Where a station logged a write or delete done: the log, and the byte just after the line.
  struct Done {
    std::string log;
    long at = 0;  // 0: not logged done, or not where a snapshot can be placed before or after it
  };
  struct Write {
    bool is_add = false;
    int64_t recno = 0;  // 0 for an add that was not seen done
    std::string base;   // the version a change was made over
    bool done = false;
    Done logged{};
    bool anywhere = false;  // a change stored on its card or anew, the station could not see which
  };
  struct Delete {
    int64_t recno = 0;
    std::string seen;
    bool done = false;
    Done logged{};
  };
  struct Conflict {
    int64_t recno = 0;
    std::string seen, found;
  };

  struct Import {
    long cards = 0;
    long batch = 1;
    long added = -1;  // what it reported at its end; -1 when it did not end (it was killed)
  };
  // What one export or find listed, from one snapshot of the file.
  struct Snapshot {
    std::string what;             // "export 3 (csv)", "find 2 (i1.)"
    std::string format;           // csv, vcard or find
    std::string malformed;        // what is wrong with its text; empty when well-formed
    int only_import = 0;          // a find of one import's cards; 0 for an export of every card
    std::set<int> imports_ended;  // the imports that had ended before it began
    std::map<std::string, long> logs_before;  // the length of each station's log when it began
    long cards_ended = 0;         // the cards those imports added
    long cards_begun = 0;         // the cards of every import begun before it ended
    long cards = 0;               // how many it listed
    std::map<int, std::vector<uint8_t>> import_cards;  // how often it listed card N of an import, at N - 1
    std::map<std::string, int> other_versions;          // how often it listed every other version
  };
  // What the last check went through, for the report of a run.
  struct Figures {
    long file_cards = 0;    // in the file
    long listed_cards = 0;  // in the exports and finds
    int imports_cut = 0;    // killed imports that left some of their batches but not all
  };

  std::map<std::string, Write> writes;   // by the version token they wrote
  std::vector<Delete> deletes;
  std::vector<Conflict> conflicts;
  std::vector<std::string> failures;     // "failed" lines
  int ended = 0;                         // logs that reached "end"
  std::map<int, Import> imports;         // by their number
  std::vector<Snapshot> snapshots;       // of the exports and finds that ended
  Figures figures;

  // The starting cards: record number and version token.
  std::map<int64_t, std::string> initial;

  // The version a station reads off a card's Notes, as its log names it.
  static std::string version_of(const std::string& notes) {
    return notes.empty() || notes.find(' ') != std::string::npos ? "none" : notes;
  }

  void read_log(const std::string& path, std::vector<std::string>& problems) {
    std::ifstream in(path);
    if (!in) {
      problems.push_back("no log " + path);
      return;
    }
    std::string line;
    while (std::getline(in, line)) read_line(path, line, problems, static_cast<long>(in.tellg()));
  }

  // One line of a log; `source` names the log in messages, `end` is the byte just after the line
  // (when known). The output of an export or a find is read (from the working directory) when its
  // end is, so the test may remove it afterwards.
  void read_line(const std::string& source, const std::string& line, std::vector<std::string>& problems,
                 long end = 0) {
    const Done here{source, end > 0 ? end : 0};
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "import") {
      int id = 0;
      Import im;
      words >> id >> im.cards >> im.batch;
      if (im.batch < 1) im.batch = 1;
      imports[id] = im;
    } else if (kind == "imported") {
      int id = 0;
      words >> id >> imports[id].added;
    } else if (kind == "export" || kind == "find") {
      int id = 0;
      std::string detail;
      words >> id >> detail;
      Snapshot& s = begun_[kind][id];
      s.what = kind + " " + std::to_string(id) + " (" + detail + ")";
      for (std::string log; words >> log;)
        if (std::size_t eq = log.rfind('='); eq != std::string::npos)
          s.logs_before[log.substr(0, eq)] = std::atol(log.c_str() + eq + 1);
      if (kind == "find") {
        long n = 0;
        if (!import_card(detail + "1", s.only_import, n)) problems.push_back(s.what + ": not a find of an import");
      }
      s.format = kind == "find" ? "find" : detail;
      for (const auto& [i, im] : imports)
        if (im.added >= 0) {
          s.imports_ended.insert(i);
          s.cards_ended += im.added;
        }
    } else if (kind == "exported" || kind == "found") {
      int id = 0;
      words >> id;
      const std::string begun = kind == "exported" ? "export" : "find";
      auto it = begun_[begun].find(id);
      if (it == begun_[begun].end()) {
        problems.push_back(source + ": " + line + " has no beginning");
        return;
      }
      Snapshot s = std::move(it->second);
      begun_[begun].erase(it);
      for (const auto& [i, im] : imports) s.cards_begun += im.cards;
      read_output(begun + "-" + std::to_string(id) + ".out", s);
      snapshots.push_back(std::move(s));
    } else if (kind == "add") {
      std::string t;
      words >> t;
      note_write(t, {true, 0, "", false}, problems);
    } else if (kind == "added") {
      std::string t;
      int64_t r = 0;
      words >> t >> r;
      writes[t].recno = r;
      writes[t].done = true;
      writes[t].logged = here;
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
      writes[t].logged = here;
    } else if (kind == "changed") {
      int64_t r = 0;
      std::string t;
      words >> r >> t;
      writes[t].done = true;
      writes[t].logged = here;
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
          it->logged = here;
          break;
        }
    } else if (kind == "conflict") {
      Conflict c;
      words >> c.recno >> c.seen >> c.found;
      conflicts.push_back(c);
    } else if (kind == "failed") {
      failures.push_back(source + ": " + line);
    } else if (kind == "end") {
      ++ended;
    }
  }

  // Everything wrong with the SQLite file at `db_path` after the run.
  std::vector<std::string> check(const std::string& db_path, std::vector<std::string> problems = {}) {
    std::map<int64_t, std::string> cards;
    read_file(db_path, cards, problems);
    return check_cards(cards, problems);
  }

  // Everything wrong with the cards (record number and version) the file holds after the run, and
  // with what the exports and finds listed meanwhile.
  std::vector<std::string> check_cards(const std::map<int64_t, std::string>& cards, std::vector<std::string> problems) {
    figures = Figures{};
    figures.file_cards = static_cast<long>(cards.size());
    auto where = [](int64_t r) { return "card " + std::to_string(r) + ": "; };

    // A version written is on one card at most (import cards are counted by their roots below). A
    // starting card may still hold its own version, which the cards of a generated file share.
    std::map<std::string, int> copies;
    for (const auto& [r, t] : cards) {
      int id = 0;
      long n = 0;
      if (!is_starting(r, t) && !import_card(t, id, n)) ++copies[t];
    }
    for (const auto& [t, n] : copies)
      if (n > 1) problems.push_back("version " + t + " is on " + std::to_string(n) + " cards");

    // Versions on the history of each present card that was changed, and the add, import card or
    // starting card each present card began with.
    std::map<int64_t, std::set<std::string>> history;
    std::map<std::string, int64_t> root_of;
    std::map<int, std::vector<uint8_t>> import_roots;  // how many cards each import card began
    for (const auto& [r, t] : cards) {
      std::set<std::string> path;
      std::string root;
      if (!walk_back(r, t, path, root)) {
        problems.push_back(where(r) + "version " + t + " has no history of writes back to an add");
        continue;
      }
      if (path.size() > 1) history[r] = std::move(path);
      if (root.empty() || count_import_card(root, import_roots)) continue;
      if (root_of.count(root) != 0) problems.push_back("add " + root + " began two cards");
      root_of[root] = r;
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
    for (const std::string& root : deleted_roots) count_import_card(root, import_roots);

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
        auto h = history.find(w.recno);
        if (h == history.end() || h->second.count(t) == 0)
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

    // Every card of an import that ended is there once, or was deleted; a killed one left whole
    // batches in order.
    for (const auto& [id, im] : imports) {
      if (im.added >= 0 && im.added != im.cards)
        problems.push_back("import " + std::to_string(id) + " reported " + std::to_string(im.added) +
                           " cards added of its " + std::to_string(im.cards));
      long there = check_batches("", id, im, import_roots[id], nullptr, im.added >= 0, problems);
      if (im.added < 0 && there > 0 && there < (im.cards + im.batch - 1) / im.batch) ++figures.imports_cut;
    }

    std::map<std::string, int> starting;  // how many starting cards hold each version
    for (const auto& [r, t] : initial) ++starting[t];
    const std::map<int, std::set<long>> touched = touched_import_cards();
    for (const Snapshot& s : snapshots) check_snapshot(s, starting, touched, problems);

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

  // The cards of the SQLite file at `db_path` (record number and version), after its integrity check.
  static void read_file(const std::string& db_path, std::map<int64_t, std::string>& cards,
                        std::vector<std::string>& problems) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      problems.push_back("cannot open " + db_path);
      sqlite3_close(db);
      return;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
      problems.push_back(std::string("integrity check: ") + sqlite3_errmsg(db));
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
      std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (verdict != "ok") problems.push_back("integrity check: " + verdict);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT recno, NOTES FROM cards", -1, &st, nullptr) != SQLITE_OK) {
      problems.push_back(std::string("cannot read the cards: ") + sqlite3_errmsg(db));
    } else {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* notes = sqlite3_column_text(st, 1);
        cards[sqlite3_column_int64(st, 0)] = version_of(notes == nullptr ? "" : reinterpret_cast<const char*>(notes));
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }

 private:
  void note_write(const std::string& t, const Write& w, std::vector<std::string>& problems) {
    if (writes.count(t) != 0) problems.push_back("version " + t + " written twice");
    writes[t] = w;
  }

  bool is_starting(int64_t r, const std::string& t) const {
    auto it = initial.find(r);
    return it != initial.end() && it->second == t;
  }

  // The import and card number of the version "iID.N"; false for any other version.
  static bool import_card(const std::string& t, int& id, long& n) {
    std::size_t dot = t.find('.');
    if (t.size() < 4 || t[0] != 'i' || dot == std::string::npos || dot < 2 || dot + 1 == t.size()) return false;
    for (std::size_t k = 1; k < t.size(); ++k)
      if (k != dot && (t[k] < '0' || t[k] > '9')) return false;
    id = static_cast<int>(std::strtol(t.c_str() + 1, nullptr, 10));
    n = std::strtol(t.c_str() + dot + 1, nullptr, 10);
    return true;
  }
  // ... of an import that began, within its cards.
  bool known_import_card(const std::string& t, int& id, long& n) const {
    if (!import_card(t, id, n)) return false;
    auto it = imports.find(id);
    return it != imports.end() && n >= 1 && n <= it->second.cards;
  }
  // Counts import card `t` in `counts` (how often each card of each import is there, at N - 1);
  // false when `t` is no card of an import that began.
  bool count_import_card(const std::string& t, std::map<int, std::vector<uint8_t>>& counts) const {
    int id = 0;
    long n = 0;
    if (!known_import_card(t, id, n)) return false;
    std::vector<uint8_t>& c = counts[id];
    if (c.empty()) c.resize(static_cast<std::size_t>(imports.at(id).cards));
    uint8_t& k = c[static_cast<std::size_t>(n - 1)];
    if (k < UINT8_MAX) ++k;
    return true;
  }

  // The import cards a station changed or deleted (by the version it saw), by import: a reading
  // made before may show them, one made after shows another version or nothing.
  std::map<int, std::set<long>> touched_import_cards() const {
    std::map<int, std::set<long>> touched;
    auto note = [&](const std::string& version) {
      int id = 0;
      long n = 0;
      if (known_import_card(version, id, n)) touched[id].insert(n);
    };
    for (const auto& [t, w] : writes) note(w.base);
    for (const Delete& d : deletes) note(d.seen);
    return touched;
  }

  // Whether one reading of the file shows import `id` as whole batches in order: `listed` says how
  // often it shows each card (at N - 1), `touched` which cards a station changed or deleted, which
  // the reading may show as another version or not at all. A batch it shows any card of (when
  // `complete`, every batch) must be there whole, each card once, and so must every batch before it.
  // Returns how many batches are there.
  long check_batches(const std::string& what, int id, const Import& im, const std::vector<uint8_t>& listed,
                     const std::set<long>* touched, bool complete, std::vector<std::string>& problems) const {
    const std::string name = what + "import " + std::to_string(id);
    auto token = [id](long n) { return "i" + std::to_string(id) + "." + std::to_string(n); };
    long there = 0, first_missing = 0;  // the first batch not there (1-based), 0 while none is missing
    bool out_of_order = false;
    for (long b = 1, first = 1; first <= im.cards; ++b, first += im.batch) {
      const long last = std::min(im.cards, first + im.batch - 1);
      long shown = 0, accounted = 0, missing = 0;
      for (long n = first; n <= last; ++n) {
        const int copies = static_cast<std::size_t>(n) <= listed.size() ? listed[static_cast<std::size_t>(n - 1)] : 0;
        if (copies > 1) problems.push_back(name + ": card " + token(n) + " is there " + std::to_string(copies) + " times");
        if (copies > 0) ++shown;
        if (copies > 0 || (touched != nullptr && touched->count(n) != 0)) ++accounted;
        else if (missing == 0) missing = n;
      }
      if (shown == 0 && !complete) {
        if (first_missing == 0) first_missing = b;
        continue;
      }
      ++there;
      if (missing != 0)
        problems.push_back(name + ": batch " + std::to_string(b) + " holds " + std::to_string(accounted) + " of its " +
                           std::to_string(last - first + 1) + " cards (" + token(missing) + " is missing)");
      if (first_missing != 0 && !out_of_order) {
        problems.push_back(name + ": batch " + std::to_string(b) + " is there without batch " +
                           std::to_string(first_missing) + " before it");
        out_of_order = true;
      }
    }
    return there;
  }

  // What is wrong with what an export or find listed: its form, versions nobody wrote or listed
  // twice, import batches not whole, and for an export a number of cards the file cannot have held
  // while it ran (every card there at the start and of the imports ended before it began, less every
  // delete; at most the cards there at the start, of every import begun, and one for every write).
  void check_snapshot(const Snapshot& s, const std::map<std::string, int>& starting,
                      const std::map<int, std::set<long>>& touched, std::vector<std::string>& problems) {
    figures.listed_cards += s.cards;
    if (!s.malformed.empty()) {
      problems.push_back(s.what + ": " + s.malformed);
      return;
    }
    for (const auto& [v, n] : s.other_versions) {
      if (s.only_import != 0)
        problems.push_back(s.what + ": lists version " + v + ", which does not hold the text");
      else if (starting.count(v) == 0 && writes.count(v) == 0)
        problems.push_back(s.what + ": lists version " + v + ", which nobody wrote");
      else if (n > std::max(1, starting.count(v) != 0 ? starting.at(v) : 0))
        problems.push_back(s.what + ": lists version " + v + " " + std::to_string(n) + " times");
    }
    static const std::vector<uint8_t> nothing;
    for (const auto& [id, im] : imports) {
      if (s.only_import != 0 && id != s.only_import) continue;
      auto listed = s.import_cards.find(id);
      auto t = touched.find(id);
      check_batches(s.what + ": ", id, im, listed == s.import_cards.end() ? nothing : listed->second,
                    t == touched.end() ? nullptr : &t->second, s.imports_ended.count(id) != 0, problems);
    }
    check_order(s, starting, problems);
    if (s.only_import != 0) return;
    const long start = static_cast<long>(initial.size());
    const long least = start + s.cards_ended - static_cast<long>(deletes.size());
    const long most = start + s.cards_begun + static_cast<long>(writes.size());
    if (s.cards < least || s.cards > most)
      problems.push_back(s.what + ": lists " + std::to_string(s.cards) + " cards; the file held between " +
                         std::to_string(least) + " and " + std::to_string(most));
  }

  // What a station logged done before snapshot `s` began is in it: an export lists each such write
  // or a later version of its card (or the card was deleted, perhaps later), and no listing shows a
  // version such a write replaced or such a delete removed. (Starting versions that several cards
  // share are left out: the listing cannot tell whose they are.)
  void check_order(const Snapshot& s, const std::map<std::string, int>& starting,
                   std::vector<std::string>& problems) const {
    if (s.logs_before.empty()) return;
    auto before = [&s](const Done& d) {
      auto it = s.logs_before.find(d.log);
      return d.at > 0 && it != s.logs_before.end() && d.at <= it->second;
    };
    auto listed = [&](const std::string& v) {
      int id = 0;
      long n = 0;
      if (auto shared = starting.find(v); shared != starting.end() && shared->second > 1) return false;
      if (!known_import_card(v, id, n)) return s.other_versions.count(v) != 0;
      auto it = s.import_cards.find(id);
      return it != s.import_cards.end() && it->second[static_cast<std::size_t>(n - 1)] > 0;
    };
    // Every version the listed cards held on their way to what is listed.
    std::set<std::string> held;
    for (const auto& [v, n] : s.other_versions)
      for (auto w = writes.find(v); w != writes.end(); w = writes.find(w->second.base))
        if (!held.insert(w->first).second) break;
    std::set<int64_t> deleted;
    for (const Delete& d : deletes) deleted.insert(d.recno);
    for (const auto& [t, w] : writes) {
      if (!w.done || !before(w.logged)) continue;
      if (s.only_import == 0 && w.recno != 0 && held.count(t) == 0 && deleted.count(w.recno) == 0)
        problems.push_back(s.what + ": " + t + " is not in it, though " + w.logged.log + " saw it done before it began");
      if (listed(w.base))
        problems.push_back(s.what + ": lists " + w.base + ", though " + w.logged.log + " saw " + t +
                           " replace it before it began");
    }
    for (const Delete& d : deletes)
      if (d.done && before(d.logged) && listed(d.seen))
        problems.push_back(s.what + ": lists " + d.seen + ", though " + d.logged.log + " saw its card " +
                           std::to_string(d.recno) + " deleted before it began");
  }

  // Reads the output of an export or a find into `s`.
  void read_output(const std::string& path, Snapshot& s) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      s.malformed = "no output " + path;
      return;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> notes;
    if (s.format == "csv") s.malformed = command_output::csv(text, notes);
    else if (s.format == "vcard") s.malformed = command_output::vcard(text, notes);
    else if (s.format == "find") s.malformed = command_output::found(text, notes);
    else s.malformed = "an output of no known form";
    s.cards = static_cast<long>(notes.size());
    for (const std::string& note : notes) {
      const std::string v = version_of(note);
      if (!count_import_card(v, s.import_cards)) ++s.other_versions[v];
    }
  }

  // Walks from version `t` of card `r` back to its beginning; `root` is the add's version (empty for
  // a starting card). False when the chain breaks: a version nobody logged, or one of another card.
  bool walk_back(int64_t r, std::string t, std::set<std::string>& path, std::string& root) const {
    for (;;) {
      if (!path.insert(t).second) return false;
      if (is_starting(r, t)) {
        root.clear();
        return true;
      }
      int id = 0;
      long n = 0;
      if (known_import_card(t, id, n)) {
        root = t;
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

  // Exports and finds begun, by kind and number, until their end is read.
  std::map<std::string, std::map<int, Snapshot>> begun_;
};
