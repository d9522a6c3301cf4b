// The file manager's chain: Q_FILMGR walks the managed files inside the status line, QFM_OPEN and
// QFM_SETFILE turn the create sign into a create flag, QFM_CHECK opens the file and handles every
// outcome of the open.
#include "filemgr/file_manager.h"

#include <chrono>
#include <string>

#include "core/address_file.h"
#include "pc/code_page_437.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "screens/screens.h"

namespace {
constexpr uint8_t kStatusColour = 0x3F;  // bright white on cyan
const runtime::Rect kStatusLine{25, 1, 1, 80};
const runtime::FixedString<6> kAccessMode{"Multi"};
// An open that ends within this time is over before the opening line could be read: the line is
// then written but never shown, and the screen goes straight to what follows the open.
constexpr std::chrono::milliseconds kUnseenOpen{100};

bool marked_unmanaged(const FileLabel& label) { return label.view().substr(0, 2) == "XX"; }

// Stops the program with the file error of the last operation, if there was one. The label stands
// for ./LAST.dat; a file the user named elsewhere is named too.
void stop_on_error(const runtime::KeyedFile& file, const FileLabel& label) {
  runtime::Runtime& rt = runtime::rt();
  if (rt.error_code() == runtime::error::kNone) return;
  std::string text = "File Error: " + label.str() + ": " + rt.error_text();
  if (address_file_path() != kAddressFileName) text += " (" + pc::utf8_to_cp437(file.name()) + ")";
  WARNFS(text);
}
}  // namespace

void Q_FILMGR(uint8_t mode, uint8_t) {
  runtime::Screen& screen = runtime::rt().screen();
  runtime::Screen::Window status(screen, kStatusLine, kStatusColour, false);
  if (mode != 0) return;
  // The list of managed files has one entry: number 1, the address file.
  int16_t k = 1;
  FileLabel label{"LAST"};
  uint8_t unused_status = mode;
  QFM_OPEN(address_file(), label, unused_status, k, -1);
}

void QFM_OPEN(runtime::KeyedFile& file, FileLabel& label, uint8_t&, int16_t& file_number,
              std::optional<int16_t> create_sign) {
  if (marked_unmanaged(FileLabel{runtime::upper(label.view())})) return;
  int16_t multiplier = create_sign.value_or(1);
  QFM_SETFILE(file, label, static_cast<int16_t>(file_number * multiplier));
}

void QFM_SETFILE(runtime::KeyedFile& file, FileLabel label, int16_t n) {
  uint8_t create = n < 0 ? 1 : 0;
  QFM_CHECK(file, label, create, 0);
}

void QFM_CHECK(runtime::KeyedFile& file, FileLabel& label, uint8_t& create, int16_t) {
  runtime::Runtime& rt = runtime::rt();
  runtime::Screen& screen = rt.screen();
  label = runtime::upper(label.view());
  if (marked_unmanaged(label)) return;

  std::string opening = "Opening File " + label.str() + " for " + std::string(kAccessMode.trimmed()) + "-user access";
  screen.show(25, 1, runtime::centre(opening, 80));
  if (!file.opens_at_once_within(kUnseenOpen)) rt.present();

  file.open_shared();
  switch (rt.error_code()) {
    case runtime::error::kNone:
    case runtime::error::kFileAlreadyOpen:
      return;
    case runtime::error::kRebuildKeys:
    case runtime::error::kKeyMismatch: {
      {
        runtime::Screen::Window status(screen, kStatusLine, kStatusColour, false);
        screen.set_colors(14, 4);
        screen.show(25, 1, runtime::centre("Rebuilding Key Files For " + label.str(), 80));
        rt.present();
        file.close();
        file.build_keys();
        stop_on_error(file, label);
        file.close();
        file.open_shared();
        stop_on_error(file, label);
      }
      screen.set_colors(-1, -1);
      return;
    }
    case runtime::error::kFileNotFound:
      if (create == 1) {
        // A file that cannot be made (a directory without write permission, a full disk) is a file
        // error like any other: the program must not go on as if an empty file were open.
        file.create();
        stop_on_error(file, label);
        file.close();
        file.open_shared();
        stop_on_error(file, label);
        return;
      }
      break;
    default:
      break;
  }
  stop_on_error(file, label);
}
