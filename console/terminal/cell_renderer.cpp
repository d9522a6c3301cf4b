// The cell writer of the terminal console: the copy of the shown screen, colour pairs and cursor.
#include "console/terminal/cell_renderer.h"

#include "console/terminal/glyph_choice.h"
#include "pc/code_page_437.h"

namespace console {

namespace {
constexpr int kRows = pc::TextAdapter::kRows, kCols = pc::TextAdapter::kCols;
// The mouse driver's default text pointer: the character kept, foreground and background reversed.
constexpr uint8_t kReversedColours = 0x77;
// More looks than a screen has; past it the curses cells are made again.
constexpr std::size_t kMostLooksKept = 4096;
}  // namespace

std::size_t CellRenderer::ShownHash::operator()(const Shown& s) const {
  std::size_t h = static_cast<std::size_t>(s.glyph.out.ch) * 1000003u;
  h ^= static_cast<std::size_t>(s.look.foreground) * 2654435761u + static_cast<std::size_t>(s.look.background);
  return h ^ (std::size_t{s.glyph.out.line_drawing} << 1 | std::size_t{s.glyph.inverse} << 2 | std::size_t{s.look.bold} << 3 |
              std::size_t{s.look.blink} << 4 | std::size_t{s.look.reverse} << 5);
}

CellRenderer::CellRenderer(ColourMode mode, int palette_base, GlyphMode glyphs, TerminalCharset charset,
                           std::string glyph_cache)
    : colours_(mode, palette_base),
      glyphs_(glyphs),
      charset_(charset),
      palette_(palette_base),
      cache_(std::move(glyph_cache)) {}

CellRenderer::~CellRenderer() { cache_.save(); }

void CellRenderer::invalidate_row(int row) {
  if (row < 0 || row >= kRows) return;
  for (int col = 0; col < kCols; ++col) shown_[row * kCols + col].reset();
  cursor_.reset();
}

void CellRenderer::invalidate() {
  shown_.fill(std::nullopt);
  cursor_.reset();
}

bool CellRenderer::take_look(const pc::TextAdapter& video) {
  if (look_generation_ == video.look_generation()) return false;
  look_generation_ = video.look_generation();
  std::array<pc::Rgb, 16> rgb{};
  for (int i = 0; i < 16; ++i) rgb[i] = video.colour_of(i);
  if (colours_.mode() == ColourMode::kPalette)
    for (int i = 0; i < 16; ++i) palette_.show(i, rgb[i]);
  colours_.update(rgb);
  // The characters are chosen again after each change of the character generator or colours, each
  // as a cell first shows it: a screen shows only some of the codes a program redefines.
  known_.fill(false);
  return true;
}

CellRenderer::Character CellRenderer::choose_character(const pc::TextAdapter& video, uint8_t code) {
  const pc::Glyph& glyph = video.glyph(code);
  GlyphLook chosen{pc::cp437_to_unicode(code), false};
  if (!glyph.standard) {
    const int height = video.character_height();
    std::optional<GlyphLook> look = cache_.find(height, glyph.rows);
    if (!look) {
      look = choice_for(height).nearest(glyph.rows).value_or(GlyphLook{0, false});
      cache_.add(height, glyph.rows, *look);
    }
    if (look->ch != 0) chosen = *look;
  }
  known_[code] = true;
  return characters_[code] = Character{charset_.of(chosen.ch), chosen.inverse};
}

pc::Cell CellRenderer::shown_cell(const pc::Machine& machine, int row, int col) const {
  if (glyphs_ == GlyphMode::kPlain && machine.mouse.pointer_visible() && machine.mouse.pointer_row() == row &&
      machine.mouse.pointer_col() == col) {
    pc::Cell cell = machine.video.cell(row, col);
    cell.attr = static_cast<uint8_t>((cell.attr & kReversedColours) ^ kReversedColours);
    return cell;
  }
  return machine.shown_cell(row, col);
}

GlyphChoice& CellRenderer::choice_for(int height) {
  auto choice = choices_.find(height);
  if (choice == choices_.end()) choice = choices_.emplace(height, GlyphChoice(base_font(height), height, glyphs_)).first;
  return choice->second;
}

bool CellRenderer::render(const pc::Machine& machine, bool with_pointer) {
  const pc::TextAdapter& video = machine.video;
  // A new palette may have gone to the terminal already; it counts as output to be flushed.
  bool written = take_look(video);
  bool cells_written = false;
  // The changed cells of a row go to curses in runs of neighbours, each copied into the window in
  // one call (which neither moves the cursor along nor wraps, so the bottom right cell is no case of
  // its own).
  std::array<Shown, kCols> run;
  // Only the pointer's cell is seen through the pointer; every other cell is the adapter's.
  const int pointer_at =
      with_pointer && machine.mouse.pointer_visible() ? machine.mouse.pointer_row() * kCols + machine.mouse.pointer_col() : -1;
  for (int row = 0; row < kRows; ++row) {
    int first = 0, length = 0;
    auto flush = [&] {
      if (length == 0) return;
      write_run(row, first, run.data(), length);
      length = 0;
      cells_written = true;
    };
    for (int col = 0; col < kCols; ++col) {
      pc::Cell cell = row * kCols + col == pointer_at ? shown_cell(machine, row, col) : video.cell(row, col);
      Shown now{character(video, cell.ch), colours_.look(cell.attr)};
      auto& before = shown_[row * kCols + col];
      if (before == now) {
        flush();
        continue;
      }
      if (length == 0) first = col;
      run[static_cast<std::size_t>(length++)] = now;
      before = now;
    }
    flush();
  }
  return place_cursor(video, cells_written) || cells_written || written;
}

void CellRenderer::write_run(int row, int first, const Shown* shown, int length) {
  std::array<cchar_t, kCols> cells{};
  for (int i = 0; i < length; ++i) {
    const Shown& one = shown[i];
    // Neighbours that look alike (a row of blanks) share what curses made of the first of them.
    if (i > 0 && one == shown[i - 1]) {
      cells[static_cast<std::size_t>(i)] = cells[static_cast<std::size_t>(i - 1)];
      continue;
    }
    if (auto made = made_.find(one); made != made_.end()) {
      cells[static_cast<std::size_t>(i)] = made->second;
      continue;
    }
    attr_t attrs = one.glyph.out.line_drawing ? A_ALTCHARSET : A_NORMAL;
    if (one.look.bold) attrs |= A_BOLD;
    if (one.look.blink) attrs |= A_BLINK;
    if (one.look.reverse) attrs |= A_REVERSE;
    int foreground = one.look.foreground, background = one.look.background;
    if (one.glyph.inverse) {
      std::swap(foreground, background);
      if (colours_.mode() == ColourMode::kMonochrome) attrs ^= A_REVERSE;
    }
    int pair = colours_.mode() == ColourMode::kMonochrome ? 0 : pair_for(foreground, background);
    const wchar_t text[2] = {one.glyph.out.ch, L'\0'};
    setcchar(&cells[static_cast<std::size_t>(i)], text, attrs, 0, &pair);
    if (made_.size() >= kMostLooksKept) made_.clear();
    made_.emplace(one, cells[static_cast<std::size_t>(i)]);
  }
  mvwadd_wchnstr(stdscr, row, first, cells.data(), length);
}

int CellRenderer::pair_for(int foreground, int background) {
  auto key = std::make_pair(foreground, background);
  // Cells side by side mostly share their colours: the last pair answers without a search.
  if (last_pair_ && last_pair_->first == key) return last_pair_->second;
  auto it = pairs_.find(key);
  if (it == pairs_.end()) {
    int pair = static_cast<int>(pairs_.size()) + 1;
    // A terminal with too few pairs shows the remaining combinations in its default colours.
    if (pair >= COLOR_PAIRS || init_extended_pair(pair, foreground, background) == ERR) pair = 0;
    it = pairs_.emplace(key, pair).first;
  }
  last_pair_ = *it;
  return it->second;
}

bool CellRenderer::place_cursor(const pc::TextAdapter& video, bool cells_written) {
  int row = video.cursor_row(), col = video.cursor_col();
  bool inside = row >= 0 && row < kRows && col >= 0 && col < kCols;
  constexpr uint8_t kUpperHalf = 4;
  Cursor want = video.cursor_visible() && inside ? Cursor{row, col, true, video.cursor_start() < kUpperHalf} : Cursor{};
  bool changed = cursor_ != want;
  // curses' "very visible" cursor is a block on most terminals, its normal one an underline or bar.
  if (!cursor_ || cursor_->visible != want.visible || cursor_->block != want.block)
    curs_set(want.visible ? (want.block ? 2 : 1) : 0);
  // Writing cells moves curses' cursor, so it goes back to the adapter's after every write.
  if (want.visible && (changed || cells_written)) wmove(stdscr, want.row, want.col);
  cursor_ = want;
  return changed;
}

}  // namespace console
