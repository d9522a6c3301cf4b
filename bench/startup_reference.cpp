// The reference for the start-up benchmark: the least a full-screen ncurses program does to show a
// first screen like Kestrova's (a frame, the title, a "Zip Code" label and the name given in
// KESTROVA_STARTUP_NAME), then waits for a key (at once: no function keys) and ends. It opens no data file: its time is the floor
// that starting the process and curses alone costs on this machine.
#include <curses.h>

#include <clocale>
#include <cstdlib>
#include <string>

int main() {
  std::setlocale(LC_ALL, "");
  const char* name = std::getenv("KESTROVA_STARTUP_NAME");
  initscr();
  raw();
  noecho();
  std::string top = "┏", bottom = "┗";
  for (int i = 0; i < 78; ++i) {
    top += "━";
    bottom += "━";
  }
  mvaddstr(1, 0, (top + "┓").c_str());
  mvaddstr(2, 27, "Kestrova - Your card index");
  mvaddstr(7, 37, "Last: ");
  addstr(name != nullptr ? name : "");
  mvaddstr(11, 33, "Zip Code: 44105");
  mvaddstr(21, 0, (bottom + "┛").c_str());
  refresh();
  getch();
  endwin();
  return 0;
}
