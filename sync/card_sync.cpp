// The steps of a sync: the address book found, the cards changed here and there since the last sync
// found, then the server's changes brought in, the deletions and changes made here sent, and the new
// cards sent, each step in batches.
#include "sync/card_sync.h"

#include <sys/random.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "exchange/address_book.h"
#include "exchange/card_text.h"
#include "exchange/input_lines.h"
#include "exchange/progress.h"
#include "exchange/stop_signals.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "sync/address_book_client.h"
#include "sync/card_vcard.h"
#include "sync/credentials.h"
#include "sync/discovery.h"
#include "sync/http_session.h"
#include "sync/sync_failure.h"

namespace cardsync {

namespace {

using SyncWrite = runtime::KeyedFile::SyncWrite;
using Kind = SyncWrite::Kind;
using Outcome = SyncWrite::Outcome;
using store::SyncLink;

constexpr std::size_t kBatch = AddressBookClient::kFetchBatch;

std::string bytes_of(const AddressRecord& card) { return std::string(card.bytes().data(), card.bytes().size()); }

// The checksum a link keeps of its card: FNV-1a of the record's bytes, in hexadecimal.
std::string checksum(const AddressRecord& card) {
  uint64_t h = 14695981039346656037ull;
  for (char c : card.bytes()) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A new card's UID: a random UUID (version 4).
std::string new_uid() {
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// How a report names a card: "Last, First".
std::string name_of(const AddressRecord& card) {
  const std::string last = exchange::from_card_text(card.LAST.trimmed());
  const std::string first = exchange::from_card_text(card.FIRST.trimmed());
  std::string name = last.empty() || first.empty() ? last + first : last + ", " + first;
  return exchange::printable(name.empty() ? "(no name)" : name);
}

std::string count(long n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// A card here to send to the server: its number and the card.
struct Outgoing {
  int64_t number;
  AddressRecord card;
};

class Sync {
 public:
  Sync(runtime::KeyedFile& file, AddressRecord& buffer, const SyncSettings& settings, std::FILE* report,
       std::FILE* messages)
      : file_(file), buffer_(buffer), settings_(settings), report_(report), messages_(messages),
        progress_(settings.progress, messages) {}

  int run() {
    std::string message;
    if (!exchange::open_address_book(file_, true, message)) throw SyncFailure(message);
    const WebAddress start = start_address();
    HttpSession session(settings_.insecure_http, given_password(settings_.password_command));
    AddressBookClient client(session, find_book(session, start));
    read_links(client.book());
    keep_address(start, client.book());
    scan_here();
    ServerChanges theirs = server_changes(client);
    bring_in(client, theirs);
    send_deletions(client);
    send_changes(client);
    send_new(client);
    finish(theirs);
    progress_.wipe();
    std::fprintf(report_, "%s\n", summary().c_str());
    return conflicts_ > 0 ? 3 : 0;
  }

  // A sync that stopped early: the progress line wiped, and whether it had changed anything on
  // either side by then (a card, a link or a write to the server), which the next sync completes.
  bool stopped_after_changes() {
    progress_.wipe();
    return begun_;
  }

 private:
  struct ServerChanges {
    std::vector<Member> changed;       // new or changed there, not yet here
    std::vector<std::string> removed;  // linked here, gone there
    std::string token;                 // to ask with next time ("" when the book has no sync-collection)
  };

  // The data file's failure, as the commands word it.
  void check_file() const {
    if (runtime::rt().error_code() != 0) throw SyncFailure(exchange::file_error(file_));
  }

  std::string setting(const char* name) {
    std::string value;
    file_.read_sync_setting(name, value);
    check_file();
    return value;
  }

  WebAddress start_address() {
    std::string text = settings_.url;
    if (text.empty()) text = setting(kUrlSetting);
    if (text.empty())
      throw SyncFailure("no address to sync with: give one (kestrova sync URL); it is kept for the next syncs");
    std::string problem;
    std::optional<WebAddress> start = WebAddress::parse(text, problem);
    if (!start) throw SyncFailure(exchange::printable(text) + ": " + problem);
    return *start;
  }

  // The book of the last sync when the address is the same, else discovery.
  AddressBook find_book(HttpSession& session, const WebAddress& start) {
    const std::string kept_url = setting(kUrlSetting), kept_book = setting(kBookSetting);
    std::string problem;
    std::optional<WebAddress> known = kept_book.empty() ? std::nullopt : WebAddress::parse(kept_book, problem);
    if (known && kept_url == start.text() && settings_.address_book.empty()) {
      try {
        return address_book_at(session, *known);
      } catch (const SyncFailure&) {
        // Gone or moved: found again from the address, as the first time.
      }
    }
    std::vector<std::string> notes;
    AddressBook book = discover(session, start, settings_.address_book, notes);
    for (const std::string& n : notes) std::fprintf(messages_, "kestrova: %s\n", n.c_str());
    return book;
  }

  void read_links(const AddressBook& book) {
    file_.read_sync_links([this](const SyncLink& l) {
      links_[l.number] = l;
      by_href_[l.href] = l.number;
    });
    check_file();
    const std::string kept_book = setting(kBookSetting);
    if (!links_.empty() && !kept_book.empty() && kept_book != book.url.text()) {
      std::string problem;
      std::optional<WebAddress> old = WebAddress::parse(kept_book, problem);
      throw SyncFailure(printable_file() + " is synced with the address book " + (old ? old->shown() : kept_book) +
                        "; one data file syncs with one address book");
    }
    token_ = kept_book == book.url.text() ? setting(kTokenSetting) : std::string();
  }

  std::string printable_file() const { return exchange::printable(file_.name()); }

  // The cards here: those changed since their last sync, the new ones, and the links of cards deleted.
  void scan_here() {
    std::set<int64_t> seen;
    file_.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
      const int64_t n = file_.pointer();
      seen.insert(n);
      auto link = links_.find(n);
      if (link == links_.end()) new_here_.push_back({n, buffer_});
      else if (link->second.base != checksum(buffer_)) changed_here_[n] = buffer_;
      return true;
    });
    check_file();
    for (const auto& [n, link] : links_)
      if (seen.count(n) == 0) deleted_here_.insert(n);
  }

  ServerChanges server_changes(AddressBookClient& client) {
    ServerChanges out;
    std::vector<Member> listed;
    bool full = true;
    if (client.book().sync_collection) {
      ChangeList list;
      if (!token_.empty() && client.changes_since(token_, list)) {
        full = false;
        for (const std::string& href : list.removed)
          if (by_href_.count(href) != 0) out.removed.push_back(href);
        listed = std::move(list.changed);
      } else {
        (void)client.changes_since("", list);
        listed = std::move(list.changed);
      }
      out.token = list.token;
    } else {
      listed = client.members();
    }
    std::set<std::string> there;
    for (Member& m : listed) {
      there.insert(m.href);
      auto n = by_href_.find(m.href);
      if (n == by_href_.end() || links_[n->second].etag != m.etag || m.etag.empty()) out.changed.push_back(std::move(m));
    }
    if (full)
      for (const auto& [n, link] : links_)
        if (!link.etag.empty() && there.count(link.href) == 0) out.removed.push_back(link.href);
    return out;
  }

  // Applies a batch of writes to the data file; a failure ends the sync.
  void apply(std::vector<SyncWrite>& writes) {
    if (writes.empty()) return;
    file_.write_sync(writes);
    check_file();
    for (const SyncWrite& w : writes) begun_ = begun_ || w.kind != Kind::kSetting;
  }

  void left(const AddressRecord& card, const std::string& why) {
    progress_.wipe();
    std::fprintf(report_, "%s: %s: left for the next sync\n", name_of(card).c_str(), why.c_str());
    ++left_;
  }

  void conflict(const AddressRecord& card, const std::string& what) {
    progress_.wipe();
    std::fprintf(report_, "%s: %s\n", name_of(card).c_str(), what.c_str());
    ++conflicts_;
  }

  // What became of the writes to cards here.
  void count_outcomes(const std::vector<SyncWrite>& writes, const std::vector<AddressRecord>& cards) {
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const SyncWrite& w = writes[i];
      if (w.kind == Kind::kAdd && w.outcome == Outcome::kDone) ++added_here_;
      if (w.kind != Kind::kReplace && w.kind != Kind::kRemove) continue;
      if (w.outcome == Outcome::kDone) ++(w.kind == Kind::kReplace ? changed_here_count_ : deleted_here_count_);
      else if (w.outcome == Outcome::kHeld) left(cards[i], "held on a form at another station");
      else left(cards[i], "changed here while the sync ran");
      if (w.outcome != Outcome::kDone) keep_token_ = false;
    }
  }

  // The card `n` here as it is now.
  std::optional<AddressRecord> card_here(int64_t n) {
    file_.get(n);
    if (runtime::rt().error_code() == runtime::error::kRecordNotFound) return std::nullopt;
    check_file();
    return buffer_;
  }

  // The server's new and changed cards, fetched and brought in a batch at a time.
  void bring_in(AddressBookClient& client, const ServerChanges& theirs) {
    const std::size_t total = theirs.changed.size();
    long fetched = 0;
    for (std::size_t from = 0; from < total; from += kBatch) {
      if (exchange::stop_asked()) throw exchange::Interrupted{};
      std::vector<std::string> batch;
      for (std::size_t i = from; i < std::min(total, from + kBatch); ++i) batch.push_back(theirs.changed[i].href);
      std::vector<SyncWrite> writes;
      std::vector<AddressRecord> cards;  // the card each write is about, for its report
      client.fetch(
          batch, [&](const std::string& href, const std::string& etag, const std::string& text) {
            bring_in_one(href, etag, text, writes, cards);
          },
          [](const std::string&) {});
      apply(writes);
      count_outcomes(writes, cards);
      // A card added is known by its href from now on, so a server that lists it twice in one
      // sync gets it here once; its link is in the data file, and no later step needs it here.
      for (const SyncWrite& w : writes)
        if (w.kind == Kind::kAdd && w.outcome == Outcome::kDone) by_href_[w.link.href] = w.number;
      fetched += static_cast<long>(batch.size());
      progress_.show("syncing: " + std::to_string(fetched) + " of " + count(static_cast<long>(total), "card", "cards") +
                     " from the server");
    }
    std::vector<SyncWrite> writes;
    std::vector<AddressRecord> cards;
    for (const std::string& href : theirs.removed) removed_there(by_href_[href], writes, cards);
    apply(writes);
    count_outcomes(writes, cards);
  }

  void bring_in_one(const std::string& href, const std::string& etag, const std::string& text, std::vector<SyncWrite>& writes,
                    std::vector<AddressRecord>& cards) {
    std::string uid, kept;
    AddressRecord theirs;
    try {
      theirs = card_of(text, href, uid, kept);
    } catch (const exchange::BadInput& e) {
      progress_.wipe();
      std::fprintf(report_, "%s: not a card this program can read (%s): left on the server as it is\n",
                   exchange::printable(href).c_str(), exchange::printable(e.what()).c_str());
      return;
    }
    SyncWrite add;
    add.kind = Kind::kAdd;
    add.record = bytes_of(theirs);
    add.kept = kept;
    add.link = {0, href, uid, etag, checksum(theirs)};
    auto linked = by_href_.find(href);
    if (linked == by_href_.end()) {
      writes.push_back(std::move(add));
      cards.push_back(theirs);
      return;
    }
    const int64_t n = linked->second;
    SyncWrite unlink;
    unlink.kind = Kind::kUnlink;
    unlink.number = n;
    if (auto mine = changed_here_.find(n); mine != changed_here_.end()) {
      if (mine->second == theirs) {
        // The same change on both sides (or this sync's own write, whose answer was lost).
        SyncWrite link;
        link.kind = Kind::kLink;
        link.link = {n, href, uid, etag, checksum(theirs)};
        link.kept = kept;
        link.set_kept = true;
        writes.push_back(std::move(link));
        cards.push_back(theirs);
        links_[n] = writes.back().link;
        changed_here_.erase(mine);
        return;
      }
      conflict(mine->second,
               "changed here and on the server since the last sync: both kept, the server's version as a second card "
               "here and this one as a card of its own on the server");
      writes.push_back(std::move(unlink));
      cards.push_back(mine->second);
      writes.push_back(std::move(add));
      cards.push_back(theirs);
      new_here_.push_back({n, mine->second});
      changed_here_.erase(mine);
      forget_link(n);
      return;
    }
    if (deleted_here_.erase(n) != 0) {
      progress_.wipe();
      std::fprintf(report_, "%s: deleted here but changed on the server: the server's card is back here\n",
                   name_of(theirs).c_str());
      writes.push_back(std::move(unlink));
      cards.push_back(theirs);
      writes.push_back(std::move(add));
      cards.push_back(theirs);
      forget_link(n);
      return;
    }
    std::optional<AddressRecord> here = card_here(n);
    if (!here) return;  // deleted since the scan: the next sync sends the deletion
    SyncWrite replace;
    replace.kind = Kind::kReplace;
    replace.number = n;
    replace.before = bytes_of(*here);
    replace.record = bytes_of(theirs);
    replace.kept = kept;
    replace.link = {n, href, uid, etag, checksum(theirs)};
    writes.push_back(std::move(replace));
    cards.push_back(*here);
  }

  void removed_there(int64_t n, std::vector<SyncWrite>& writes, std::vector<AddressRecord>& cards) {
    SyncWrite unlink;
    unlink.kind = Kind::kUnlink;
    unlink.number = n;
    if (auto mine = changed_here_.find(n); mine != changed_here_.end()) {
      progress_.wipe();
      std::fprintf(report_, "%s: deleted on the server but changed here: sent back to it\n", name_of(mine->second).c_str());
      writes.push_back(std::move(unlink));
      cards.push_back(mine->second);
      new_here_.push_back({n, mine->second});
      changed_here_.erase(mine);
      forget_link(n);
      return;
    }
    if (deleted_here_.erase(n) != 0) {
      writes.push_back(std::move(unlink));
      cards.emplace_back();
      forget_link(n);
      return;
    }
    std::optional<AddressRecord> here = card_here(n);
    if (!here) {
      writes.push_back(std::move(unlink));
      cards.emplace_back();
      return;
    }
    SyncWrite remove;
    remove.kind = Kind::kRemove;
    remove.number = n;
    remove.before = bytes_of(*here);
    writes.push_back(std::move(remove));
    cards.push_back(*here);
  }

  void forget_link(int64_t n) {
    by_href_.erase(links_[n].href);
    links_.erase(n);
  }

  void before_write(const std::string& href) {
    if (exchange::stop_asked()) throw exchange::Interrupted{};
    if (settings_.before_server_write) settings_.before_server_write(href);
    begun_ = true;
  }

  void send_deletions(AddressBookClient& client) {
    std::vector<SyncWrite> writes;
    for (int64_t n : deleted_here_) {
      const SyncLink& link = links_[n];
      before_write(link.href);
      WriteOutcome o = link.etag.empty() ? WriteOutcome::kGone : client.remove(link.href, link.etag);
      if (o == WriteOutcome::kChangedMeanwhile) {
        progress_.wipe();
        std::fprintf(report_, "%s: deleted here, changed on the server since: left for the next sync\n",
                     exchange::printable(link.href).c_str());
        ++left_;
        continue;
      }
      if (o == WriteOutcome::kDone) ++deleted_there_;
      SyncWrite unlink;
      unlink.kind = Kind::kUnlink;
      unlink.number = n;
      writes.push_back(std::move(unlink));
      if (writes.size() == kBatch) apply(writes), writes.clear();
    }
    apply(writes);
  }

  std::string kept_of(int64_t n) {
    std::string kept;
    file_.read_kept(n, kept);
    if (runtime::rt().error_code() == runtime::error::kRecordNotFound) return "";
    check_file();
    return kept;
  }

  // The vCard to send for card `n` and the kept text it leaves beside the card: the card with what
  // is kept beside it, under its link's UID `uid` (where there is one).
  std::string vcard_to_send(int64_t n, const AddressRecord& card, const std::string& uid, std::string& kept_after) {
    const std::string vcard = vcard_of(card, kept_of(n), uid);
    std::string read_uid;
    card_of(vcard, "the vCard sent", read_uid, kept_after);
    return vcard;
  }

  // A card the server took: counted, and its link set to the server's new ETag, the card as sent
  // and the kept text the sent vCard leaves beside it.
  SyncWrite sent(SyncLink link, const AddressRecord& card, const std::string& etag, std::string kept) {
    ++sent_;
    link.etag = etag;
    link.base = checksum(card);
    SyncWrite w;
    w.kind = Kind::kLink;
    w.link = std::move(link);
    w.kept = std::move(kept);
    w.set_kept = true;
    return w;
  }

  // The cards changed here since their last sync, written over the server's with If-Match.
  void send_changes(AddressBookClient& client) {
    std::vector<SyncWrite> writes;
    for (const auto& [n, card] : changed_here_) {
      SyncLink link = links_[n];
      std::string kept;
      const std::string vcard = vcard_to_send(n, card, link.uid, kept);
      before_write(link.href);
      std::string etag;
      WriteOutcome o = client.put(link.href, vcard, link.etag, etag);
      if (o != WriteOutcome::kDone) {
        left(card, o == WriteOutcome::kGone ? "deleted on the server since this sync read it"
                                            : "changed on the server since this sync read it");
        continue;
      }
      writes.push_back(sent(link, card, etag, std::move(kept)));
      if (writes.size() == kBatch) apply(writes), writes.clear();
    }
    apply(writes);
  }

  // The cards the server does not have yet. Each batch's links are written before its cards are
  // sent, so a sync cut short between the two finds them on the server next time, not twice.
  void send_new(AddressBookClient& client) {
    long sent_new = 0;
    for (std::size_t from = 0; from < new_here_.size(); from += kBatch) {
      const std::size_t to = std::min(new_here_.size(), from + kBatch);
      std::vector<SyncWrite> links;
      for (std::size_t i = from; i < to; ++i) {
        const std::string uid = new_uid();
        SyncWrite w;
        w.kind = Kind::kLink;
        w.link = {new_here_[i].number, client.new_href(uid), uid, "", ""};
        links.push_back(std::move(w));
      }
      apply(links);
      std::vector<SyncWrite> done;
      for (std::size_t i = from; i < to; ++i) {
        SyncLink link = links[i - from].link;
        const AddressRecord& card = new_here_[i].card;
        std::string kept;
        const std::string vcard = vcard_to_send(link.number, card, link.uid, kept);
        before_write(link.href);
        std::string etag;
        if (client.put(link.href, vcard, "", etag) != WriteOutcome::kDone) {
          left(card, "the server has a card at " + exchange::printable(link.href) + " already");
          continue;
        }
        done.push_back(sent(link, card, etag, std::move(kept)));
      }
      apply(done);
      sent_new += static_cast<long>(to - from);
      progress_.show("syncing: " + std::to_string(sent_new) + " of " +
                     count(static_cast<long>(new_here_.size()), "new card", "new cards") + " sent");
    }
  }

  // The address and its book, kept from the start, so a sync cut short is repeated by a plain sync;
  // written only when they are new, so a repeated sync with nothing to do writes nothing.
  void keep_address(const WebAddress& start, const AddressBook& book) {
    if (setting(kUrlSetting) == start.text() && setting(kBookSetting) == book.url.text()) return;
    std::vector<SyncWrite> writes(2);
    writes[0].name = kUrlSetting;
    writes[0].value = start.text();
    writes[1].name = kBookSetting;
    writes[1].value = book.url.text();
    apply(writes);
  }

  // The token last, once everything it lists is in (and only when it is another).
  void finish(const ServerChanges& theirs) {
    if (!keep_token_ || theirs.token.empty() || theirs.token == token_) return;
    std::vector<SyncWrite> writes(1);
    writes[0].name = kTokenSetting;
    writes[0].value = theirs.token;
    apply(writes);
  }

  std::string summary() const {
    std::vector<std::string> parts;
    auto part = [&parts](long n, const std::string& text) {
      if (n > 0) parts.push_back(text);
    };
    part(added_here_, std::to_string(added_here_) + " added here");
    part(changed_here_count_, std::to_string(changed_here_count_) + " changed here");
    part(deleted_here_count_, std::to_string(deleted_here_count_) + " deleted here");
    part(sent_, std::to_string(sent_) + " sent");
    part(deleted_there_, std::to_string(deleted_there_) + " deleted on the server");
    part(left_, std::to_string(left_) + " left for the next sync");
    part(conflicts_, count(conflicts_, "conflict", "conflicts"));
    if (parts.empty()) return "in step: nothing to sync";
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    if (conflicts_ > 0 || left_ > 0) out += ": see above";
    return out;
  }

  runtime::KeyedFile& file_;
  AddressRecord& buffer_;
  const SyncSettings& settings_;
  std::FILE* report_;
  std::FILE* messages_;
  exchange::Progress progress_;

  std::map<int64_t, SyncLink> links_;
  std::unordered_map<std::string, int64_t> by_href_;
  std::string token_;
  std::vector<Outgoing> new_here_;
  std::map<int64_t, AddressRecord> changed_here_;
  std::set<int64_t> deleted_here_;
  bool keep_token_ = true;
  bool begun_ = false;
  long added_here_ = 0, changed_here_count_ = 0, deleted_here_count_ = 0, sent_ = 0, deleted_there_ = 0, left_ = 0,
       conflicts_ = 0;
};

}  // namespace

int sync_cards(runtime::KeyedFile& file, AddressRecord& buffer, const SyncSettings& settings, std::FILE* report,
               std::FILE* messages) {
  exchange::StopSignals stop_signals;
  constexpr const char* kResumes = "what was done is kept, and the next sync completes it";
  Sync sync(file, buffer, settings, report, messages);
  try {
    int status = sync.run();
    file.close();
    return status;
  } catch (const SyncFailure& e) {
    file.close();
    if (sync.stopped_after_changes()) std::fprintf(messages, "kestrova: %s (%s)\n", e.what(), kResumes);
    else std::fprintf(messages, "kestrova: %s\n", e.what());
    return 1;
  } catch (const exchange::Interrupted&) {
    file.close();
    if (sync.stopped_after_changes()) std::fprintf(messages, "kestrova: interrupted: %s\n", kResumes);
    else std::fprintf(messages, "kestrova: interrupted before anything was synced\n");
    return 130;
  }
}

}  // namespace cardsync
