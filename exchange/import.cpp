// The two passes of the import, its report and its interruption.
#include "exchange/import.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

#include "exchange/address_book.h"
#include "exchange/card_builder.h"
#include "exchange/card_text.h"
#include "exchange/contact_reader.h"
#include "exchange/progress.h"
#include "exchange/stop_signals.h"
#include "exchange/thread_crew.h"
#include "runtime/runtime.h"

namespace exchange {

namespace {

// Cards per write transaction: a batch is written in a few milliseconds.
constexpr int kWriteBatch = 1000;
// How often the progress line is renewed, in cards; imports of fewer finish too soon to need it.
constexpr long kProgressEvery = 20000;
constexpr const char* kInterruptedBeforeWriting = "kestrova: interrupted: nothing imported\n";

struct Input {
  std::string name;
  std::FILE* file = nullptr;
  bool owned = true;
  ~Input() {
    if (file != nullptr && owned) std::fclose(file);
  }
};

// The inputs, opened before anything is read, so that a missing file stops the import at once.
bool open_inputs(const std::vector<std::string>& names, std::vector<std::unique_ptr<Input>>& inputs,
                 std::string& message) {
  for (const std::string& name : names) {
    auto in = std::make_unique<Input>();
    if (name == "-") {
      in->name = "standard input";
      in->file = stdin;
      in->owned = false;
    } else {
      in->name = name;
      in->file = std::fopen(name.c_str(), "rb");
      if (in->file == nullptr) {
        message = name + ": " + std::strerror(errno);
        return false;
      }
    }
    inputs.push_back(std::move(in));
  }
  return true;
}

// A count of cards in words: "1 card", "2 cards".
std::string cards(long n) { return std::to_string(n) + (n == 1 ? " card" : " cards"); }

// What the checking pass found: how many cards it kept, and how many of them lost something.
struct Counts {
  long total = 0, with_losses = 0;
};

// The countries of the cards of one file, which no card field takes: the file's common one is
// said once with its count, every other one for each card (the first kShownCountries of each).
class Countries {
 public:
  static constexpr std::size_t kShownCountries = 1000;
  void add(const std::string& country, int line, const std::string& name) {
    if (country.empty()) return;
    auto it = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.country == country; });
    if (it == seen_.end()) {
      seen_.push_back({country, 0, {}});
      it = seen_.end() - 1;
    }
    ++it->count;
    if (it->cards.size() < kShownCountries) it->cards.emplace_back(line, name);
  }
  void report(const std::string& file, std::FILE* out) const {
    if (seen_.empty()) return;
    auto common = std::max_element(seen_.begin(), seen_.end(), [](const Seen& a, const Seen& b) { return a.count < b.count; });
    std::fprintf(out, "%s: country: no card field for it, kept beside the cards: \"%s\" (%s)\n", file.c_str(),
                 printable(common->country).c_str(), cards(common->count).c_str());
    for (const Seen& s : seen_) {
      if (&s == &*common) continue;
      for (const auto& [line, name] : s.cards)
        std::fprintf(out, "%s:%d: %s: country: no card field for it, kept beside the card: \"%s\"\n", file.c_str(), line,
                     printable(name).c_str(), printable(s.country).c_str());
      if (s.count > static_cast<long>(s.cards.size()))
        std::fprintf(out, "%s: country \"%s\" on %s more\n", file.c_str(), printable(s.country).c_str(),
                     cards(s.count - static_cast<long>(s.cards.size())).c_str());
    }
  }

 private:
  struct Seen {
    std::string country;
    long count;
    std::vector<std::pair<int, std::string>> cards;
  };
  std::vector<Seen> seen_;
};

// Keeps a finished card and its kept text in the spool: the record, the text's length, the text.
bool spool_card(std::FILE* spool, const AddressRecord& card, const std::string& kept) {
  const auto length = static_cast<uint32_t>(kept.size());
  return std::fwrite(card.bytes().data(), sizeof(AddressRecord), 1, spool) == 1 &&
         std::fwrite(&length, sizeof length, 1, spool) == 1 &&
         (length == 0 || std::fwrite(kept.data(), 1, length, spool) == length);
}

bool unspool_card(std::FILE* spool, AddressRecord& card, std::string& kept) {
  uint32_t length = 0;
  if (std::fread(card.bytes().data(), sizeof(AddressRecord), 1, spool) != 1 ||
      std::fread(&length, sizeof length, 1, spool) != 1)
    return false;
  kept.resize(length);
  return length == 0 || std::fread(kept.data(), 1, length, spool) == length;
}

// Contacts are read in batches; while the reading goes on with the next batch, helper threads make
// the contacts, cards and kept text of the last one, and the cards are spooled and reported in the
// file's order once made. Two batches of this many contacts are in memory at a time.
constexpr std::size_t kBuildBatch = 1024;
// The helper threads; the reading is then the slowest part.
constexpr std::size_t kMakers = 3;

struct Made {
  BuiltCard built;
  std::string kept;
};

void make_cards(const ContactReader& reader, std::vector<ContactSource>& sources, std::vector<Contact>& contacts,
                std::size_t from, std::size_t to, std::vector<Made>& made) {
  for (std::size_t i = from; i < to; ++i) {
    reader.make(sources[i], contacts[i]);
    made[i].built = build_card(contacts[i]);
    made[i].kept.clear();
    append_kept_text(made[i].kept, made[i].built.kept);
  }
}

// Pass one: reads every input, reports every loss, counts, and keeps the cards in the spool, so that
// bad input anywhere is found before anything is written and memory stays flat. Returns 0 when all
// was read, else the exit status, its message written.
int read_pass(const std::vector<std::unique_ptr<Input>>& inputs, const std::string& charset, std::FILE* spool,
              Progress& progress, Counts& counts, std::FILE* report, std::FILE* messages) {
  try {
    std::vector<ContactSource> batch(kBuildBatch), ahead(kBuildBatch);
    std::vector<Contact> contacts(kBuildBatch);
    std::vector<Made> made(kBuildBatch);
    for (const auto& in : inputs) {
      const std::string shown_name = printable(in->name);
      InputLines lines(in->file, in->name, charset);
      std::unique_ptr<ContactReader> reader = open_contacts(lines);
      // Made after what its tasks use, so that it waits for them before any of it goes.
      ThreadCrew makers(kMakers);
      std::map<std::string, long> kept_names;
      Countries countries;
      // What stopped the reading (bad input, an interruption) is raised once the contacts read
      // before it are reported, as they are when read one by one.
      std::exception_ptr stopped;
      auto fill = [&](std::vector<ContactSource>& into) {
        std::size_t n = 0;
        try {
          while (!stopped && n < into.size() && reader->take(into[n])) {
            ++n;
            if (stop_asked()) throw Interrupted{};
          }
        } catch (const BadInput&) {
          stopped = std::current_exception();
        } catch (const Interrupted&) {
          stopped = std::current_exception();
        }
        return n;
      };
      for (std::size_t n = fill(batch); n > 0;) {
        makers.start([&, n](std::size_t k) {
          make_cards(*reader, batch, contacts, n * k / makers.size(), n * (k + 1) / makers.size(), made);
        });
        const std::size_t next = fill(ahead);
        makers.wait();
        for (std::size_t i = 0; i < n; ++i) {
          const Contact& contact = contacts[i];
          const BuiltCard& built = made[i].built;
          if (++counts.total % kProgressEvery == 0) progress.show("reading " + shown_name + ": " + cards(counts.total));
          if (!spool_card(spool, built.card, made[i].kept)) {
            std::fprintf(messages, "kestrova: cannot keep the cards in a temporary file: %s (nothing imported)\n",
                         std::strerror(errno));
            return 1;
          }
          for (const std::string& name : built.kept_names) ++kept_names[name];
          countries.add(built.country, contact.line, contact_name(contact));
          if (built.losses.empty()) continue;
          ++counts.with_losses;
          progress.wipe();
          for (const Loss& loss : built.losses) {
            std::fprintf(report, "%s:%d: %s: %s: %s", shown_name.c_str(), loss.line > 0 ? loss.line : contact.line,
                         printable(contact_name(contact)).c_str(), printable(loss.field).c_str(),
                         printable(loss.what).c_str());
            if (!loss.original.empty()) std::fprintf(report, ": \"%s\"", printable(loss.original).c_str());
            std::fputc('\n', report);
          }
        }
        std::swap(batch, ahead);
        n = next;
      }
      if (stopped) std::rethrow_exception(stopped);
      progress.wipe();
      countries.report(shown_name, report);
      if (!kept_names.empty()) {
        std::string list;
        for (const auto& [name, count] : kept_names) list += (list.empty() ? "" : ", ") + printable(name) + " (" + cards(count) + ")";
        std::fprintf(report, "%s: kept beside the cards (no card field for them): %s\n", shown_name.c_str(), list.c_str());
      }
      if (std::string note = reader->file_note(); !note.empty())
        std::fprintf(report, "%s: %s\n", shown_name.c_str(), printable(note).c_str());
    }
    if (stop_asked()) throw Interrupted{};
  } catch (const BadInput& e) {
    progress.wipe();
    std::fprintf(messages, "kestrova: %s (nothing imported)\n", printable(e.what()).c_str());
    return 1;
  } catch (const Interrupted&) {
    progress.wipe();
    std::fputs(kInterruptedBeforeWriting, messages);
    return 130;
  }
  if (std::fflush(spool) != 0) {
    std::fprintf(messages, "kestrova: cannot keep the cards in a temporary file: %s (nothing imported)\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

// Pass two: the kept cards, written in batches. Returns the exit status, its report or message
// written; `cut` ends the report line.
int write_pass(runtime::KeyedFile& file, AddressRecord& buffer, std::FILE* spool, const Counts& counts,
               const std::string& cut, Progress& progress, std::FILE* report, std::FILE* messages) {
  std::string message;
  if (!open_address_book(file, true, message)) {
    std::fprintf(messages, "kestrova: %s (nothing imported)\n", message.c_str());
    return 1;
  }
  runtime::Runtime& rt = runtime::rt();
  long added = 0;
  std::rewind(spool);
  bool spool_failed = false;
  std::string kept;
  file.use_kept(&kept);
  file.add_batches(
      kWriteBatch,
      [&] {
        if (stop_asked()) return false;
        if (unspool_card(spool, buffer, kept)) return true;
        spool_failed = std::ferror(spool) != 0 || !std::feof(spool);
        return false;
      },
      [&](int64_t committed) {
        long before = added;
        added = committed;
        if (added / kProgressEvery != before / kProgressEvery)
          progress.show("importing: " + std::to_string(added) + " of " + cards(counts.total));
      });
  if (rt.error_code() != 0 || spool_failed) {
    std::string error = spool_failed ? std::string("the temporary file of the cards cannot be read")
                                     : file_error(file);
    file.use_kept(nullptr);
    file.close();
    progress.wipe();
    std::fprintf(messages, "kestrova: %s: %s of %s added, each whole\n", error.c_str(), std::to_string(added).c_str(),
                 cards(counts.total).c_str());
    return 1;
  }
  file.use_kept(nullptr);
  file.close();
  progress.wipe();
  if (stop_asked()) {
    std::fprintf(messages, "kestrova: interrupted: %ld of %s added, each whole\n", added, cards(counts.total).c_str());
    return 130;
  }
  std::fprintf(report, "%s added%s\n", cards(added).c_str(), cut.c_str());
  return 0;
}

}  // namespace

int import_cards(runtime::KeyedFile& file, AddressRecord& buffer, const ImportSettings& settings, std::FILE* report,
                 std::FILE* messages) {
  // Ctrl-C and termination stop the import wherever it is: while it reads, before anything is
  // written; while it writes, after the card in hand.
  StopSignals stop_signals;
  std::vector<std::unique_ptr<Input>> inputs;
  std::string message;
  if (!open_inputs(settings.files, inputs, message)) {
    // Opening a named pipe waits for its writer, until a stop cuts it short.
    if (stop_asked()) {
      std::fputs(kInterruptedBeforeWriting, messages);
      return 130;
    }
    std::fprintf(messages, "kestrova: %s (nothing imported)\n", printable(message).c_str());
    return 1;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> spool(std::tmpfile(), std::fclose);
  if (!spool) {
    std::fprintf(messages, "kestrova: cannot make a temporary file: %s (nothing imported)\n", std::strerror(errno));
    return 1;
  }
  Counts counts;
  Progress progress(settings.progress, messages);
  if (int status = read_pass(inputs, settings.charset, spool.get(), progress, counts, report, messages); status != 0)
    return status;
  inputs.clear();
  const std::string cut =
      counts.with_losses == 0 ? std::string() : ", " + std::to_string(counts.with_losses) + " shown otherwise than their file has them: see above";
  if (settings.dry_run) {
    std::fprintf(report, "%s would be added%s (dry run: nothing written)\n", cards(counts.total).c_str(), cut.c_str());
    return 0;
  }
  return write_pass(file, buffer, spool.get(), counts, cut, progress, report, messages);
}

}  // namespace exchange
