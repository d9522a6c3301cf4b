// Writing the cards out.
#include "exchange/export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "exchange/address_book.h"
#include "exchange/card_text.h"
#include "exchange/card_writer.h"
#include "runtime/runtime.h"

namespace exchange {

namespace {

constexpr std::size_t kFlushAt = 1 << 16;

// Empties `text` whether or not the write succeeded, so the caller can go on filling the same
// buffer. A short count from fwrite is a failure.
bool write_all(std::FILE* out, std::string& text) {
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  text.clear();
  return ok;
}

// A regular file (or a new one) is written beside itself and renamed; a pipe or device is written
// directly.
bool replaceable(const std::string& path) {
  // Only a missing path counts as new. When stat fails for another reason the answer is false, and
  // the path is then opened directly.
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

}  // namespace

int export_cards(runtime::KeyedFile& file, AddressRecord& buffer, const ExportSettings& settings, std::FILE* out,
                 std::FILE* messages) {
  std::string message;
  const bool to_stdout = settings.output.empty() || settings.output == "-";
  // Renamed over the address file, an export would take every card from the stations that have it open.
  if (!to_stdout && file.stored_at(settings.output)) {
    std::fprintf(messages, "kestrova: %s: is the address file %s or one of its own files; an export never writes there "
                 "(nothing written)\n",
                 printable(settings.output).c_str(), printable(file.name()).c_str());
    return 1;
  }
  // Opened before the output, so a failure here can neither truncate an existing file nor leave a
  // temporary one behind.
  if (!open_address_book(file, false, message)) {
    std::fprintf(messages, "kestrova: %s\n", message.c_str());
    return 1;
  }
  const bool via_temporary = !to_stdout && replaceable(settings.output);
  // The temporary sits in the output's own directory because rename cannot cross file systems; the
  // process id keeps two exports running at once apart.
  const std::string target = via_temporary ? settings.output + ".part-" + std::to_string(::getpid()) : settings.output;
  std::FILE* sink = out;
  if (!to_stdout) {
    sink = std::fopen(target.c_str(), "wb");
    if (sink == nullptr) {
      std::fprintf(messages, "kestrova: %s: %s\n", printable(settings.output).c_str(), std::strerror(errno));
      file.close();
      return 1;
    }
  }
  std::unique_ptr<CardWriter> writer;
  if (settings.format == "csv")
    writer = std::make_unique<CsvWriter>(settings.columns == "google"    ? CsvColumns::kGoogle
                                         : settings.columns == "outlook" ? CsvColumns::kOutlook
                                                                         : CsvColumns::kKestrova);
  else writer = std::make_unique<VcardWriter>(settings.version == "3.0");

  std::string text, kept;
  bool written = true;
  writer->start(text);
  // Kestrova's own CSV has no column for what is kept beside a card: it is not read.
  const bool with_kept = settings.format != "csv" || settings.columns != "kestrova";
  if (with_kept) file.use_kept(&kept);
  file.read_all(runtime::KeyedFile::Order::kKey, [&] {
    writer->card(buffer, kept, text);
    // Cards gather until 65536 bytes are waiting. After a failed write the callback returns false,
    // and `written` also bars the final write and the rename.
    if (text.size() >= kFlushAt) written = write_all(sink, text);
    return written;
  });
  // The error state and its text are taken before the file is closed, so the message describes the
  // scan itself.
  bool read_ok = runtime::rt().error_code() == 0;
  std::string read_error = read_ok ? std::string() : file_error(file);
  // `kept` is a local, so the file must not hold its address once this function returns.
  file.use_kept(nullptr);
  file.close();
  if (written) written = write_all(sink, text);
  int write_errno = errno;
  if (!to_stdout) {
    // The stream is buffered, so a full disk may show only when fclose flushes it. Closing has to
    // come before the rename, or an incomplete file could take the place of a good one. The
    // caller's `out` is only flushed, as it is not ours to close.
    if (std::fclose(sink) != 0 && written) {
      written = false;
      write_errno = errno;
    }
  } else if (std::fflush(sink) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  bool ok = read_ok && written;
  if (ok && via_temporary && std::rename(target.c_str(), settings.output.c_str()) != 0) {
    ok = false;
    written = false;
    write_errno = errno;
  }
  if (!ok) {
    // Only the temporary is removed; an output that was opened directly stays. When both reading
    // and writing failed, the read error is the one reported.
    if (via_temporary) std::remove(target.c_str());
    if (!read_ok) std::fprintf(messages, "kestrova: %s (export not written)\n", read_error.c_str());
    else
      std::fprintf(messages, "kestrova: %s: %s\n", to_stdout ? "standard output" : printable(settings.output).c_str(),
                   std::strerror(write_errno));
    return 1;
  }
  return 0;
}

}  // namespace exchange
