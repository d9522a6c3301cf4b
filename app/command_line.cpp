// Parsing the command line.
#include "app/command_line.h"

#include <string_view>

namespace exchange {

namespace {

using Command = CommandLine::Command;

// An option before the command. One that takes a value gets it as "--name VALUE" or "--name=VALUE".
struct GlobalOption {
  // Compared whole with the text before any '=', so an option and its value can't be run together:
  // "-fcards" is looked up as it stands, matches no row and is an unknown option.
  std::string_view name;
  bool takes_value;
  // Returns nothing, so a row can't refuse its value; an empty picture name, for instance, is
  // caught after the option loop. An option without a value is handed an empty string.
  void (*apply)(CommandLine& c, const std::string& value);
};

constexpr GlobalOption kGlobalOptions[] = {
    {"--help", false, [](CommandLine& c, const std::string&) { c.command = Command::kHelp; }},
    {"-h", false, [](CommandLine& c, const std::string&) { c.command = Command::kHelp; }},
    {"--version", false, [](CommandLine& c, const std::string&) { c.command = Command::kVersion; }},
    {"--screenshot", true,
     [](CommandLine& c, const std::string& file) {
       // Parsing goes on after this, so a -f or --database that follows still applies, and a later
       // --help or --version replaces the command.
       c.command = Command::kScreenshot;
       c.output = file;
     }},
    {"--database", true, [](CommandLine& c, const std::string& value) { c.database = value; }},
    {"-f", true, [](CommandLine& c, const std::string& path) { c.file = path; }},
    {"--file", true, [](CommandLine& c, const std::string& path) { c.file = path; }},
};

// An option of one command, after the command's name; one that takes a value gets it as
// "--name VALUE" or "--name=VALUE". `apply` returns an error, or "" when the value is good.
struct CommandOption {
  // Both make up the key, so a name can mean something else after a command: "kestrova --version"
  // takes no value, "export --version 3.0" does.
  std::string_view command, name;
  bool takes_value;
  std::string (*apply)(CommandLine& c, const std::string& value);
};

const CommandOption kCommandOptions[] = {
    {"import", "--dry-run", false, [](CommandLine& c, const std::string&) { c.dry_run = true; return std::string(); }},
    {"import", "--charset", true,
     [](CommandLine& c, const std::string& value) {
       c.charset = value;
       return value.empty() ? std::string("option '--charset' needs a character set") : std::string();
     }},
    {"export", "--version", true,
     [](CommandLine& c, const std::string& value) {
       // Stored before it is judged, which does no harm: a refused value makes the parser return a
       // fresh CommandLine. As "--version=" is refused too, an empty version later on means the
       // option was not given.
       c.version = value;
       return value == "4.0" || value == "3.0" ? std::string() : "unknown vCard version '" + value + "' (4.0 or 3.0)";
     }},
    {"export", "--as", true,
     [](CommandLine& c, const std::string& value) {
       c.columns = value;
       return value == "google" || value == "outlook" ? std::string()
                                                      : "unknown CSV columns '" + value + "' (google or outlook)";
     }},
    {"find", "--format", true,
     [](CommandLine& c, const std::string& value) {
       c.format = value;
       return value == "mutt" ? std::string() : "unknown find format '" + value + "' (mutt)";
     }},
};

// Starts from a fresh CommandLine, so nothing read before the mistake, such as a file or database,
// reaches the caller along with the error.
CommandLine usage_error(std::string error) {
  CommandLine c;
  c.command = Command::kUsageError;
  c.error = std::move(error);
  return c;
}

// A lone "-" is too short to count, which lets it through as a word for import. "--" does count,
// so both loops have to test for it themselves.
bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

// Walks the arguments once with a single index: first the global options, then the command's name,
// then its options and words, which are checked together at the end. Mistakes come back as
// kUsageError; the first one found ends the parsing.
CommandLine parse_command_line(int argc, const char* const* argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine c;
  std::size_t i = 0;
  // Stops at the first word that is no option, which becomes the command. After that only the
  // command's own options are known: "-f a.dat export csv" works, "export -f a.dat csv" is an
  // error.
  for (; i < args.size() && is_option(args[i]) && args[i] != "--"; ++i) {
    std::string name = args[i], value;
    bool inline_value = false;
    // Splits at the first '=' only, so "--database=host=db" gives the value "host=db". The flag
    // tells "--file=", an empty value, from "--file", whose value is the next argument.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inline_value = true;
    }
    const GlobalOption* option = nullptr;
    for (const GlobalOption& o : kGlobalOptions)
      if (o.name == name) option = &o;
    if (option == nullptr) return usage_error("unknown option '" + name + "'");
    // The next argument is taken whatever it looks like: in "-f --help" the file is named
    // "--help". Stepping the index here keeps the loop from reading the value as an option.
    if (option->takes_value && !inline_value) {
      if (i + 1 == args.size()) return usage_error("option '" + name + "' needs a value");
      value = args[++i];
    } else if (!option->takes_value && inline_value) {
      return usage_error("option '" + name + "' takes no value");
    }
    option->apply(c, value);
    // Ends at once, so mistakes further on go unreported: "--help --bogus" shows the help, while
    // "--bogus --help" is an error.
    if (c.command == Command::kHelp || c.command == Command::kVersion) return c;
  }
  if (i < args.size() && args[i] == "--") ++i;
  // Checked only now because other global options may follow --screenshot. An empty name comes
  // from "--screenshot=" or an empty argument.
  if (c.command == Command::kScreenshot) {
    if (c.output.empty()) return usage_error("option '--screenshot' needs a FILE.png");
    if (i < args.size()) return usage_error("--screenshot pictures the full screen; it takes no command");
    return c;
  }
  // No command given: the default kScreen stands, also for "kestrova --".
  if (i == args.size()) return c;

  // The name is not checked until the words are judged below, so "foo --x" complains of the option
  // '--x' for foo, not of the command foo.
  const std::string command = args[i++];
  // The command's own words; "--" ends its options, "-" is standard input.
  std::vector<std::string> words;
  bool options_done = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" is dropped; a later one is a word. "import -- -a.vcf --" names the files
    // "-a.vcf" and "--".
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "--help" || a == "-h")) {
      c.command = Command::kHelp;
      return c;
    } else if (!options_done && is_option(a)) {
      std::string name = a, value;
      bool inline_value = false;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inline_value = true;
      }
      const CommandOption* option = nullptr;
      for (const CommandOption& o : kCommandOptions)
        if (o.command == command && o.name == name) option = &o;
      if (option == nullptr) return usage_error("unknown option '" + a + "' for " + command);
      if (option->takes_value && !inline_value) {
        if (i + 1 == args.size()) return usage_error("option '" + name + "' needs a value");
        value = args[++i];
      } else if (!option->takes_value && inline_value) {
        return usage_error("option '" + name + "' takes no value");
      }
      // A repeated option overwrites the earlier value, so "--version 3.0 --version 4.0" keeps
      // 4.0, but each value must be good or the parsing stops there.
      if (std::string error = option->apply(c, value); !error.empty()) return usage_error(error);
    } else {
      words.push_back(a);
    }
  }
  // The format is judged after all arguments are read, since options may stand on either side of
  // it: "export --as google csv" equals "export csv --as google".
  if (command == "export") {
    if (words.empty() || words.size() > 2) return usage_error("export needs a format, vcard or csv, and at most a FILE");
    if (words[0] != "vcard" && words[0] != "csv") return usage_error("unknown export format '" + words[0] + "' (vcard or csv)");
    if (!c.version.empty() && words[0] != "vcard") return usage_error("--version is for export vcard");
    if (!c.columns.empty() && words[0] != "csv") return usage_error("--as is for export csv");
    c.command = Command::kExport;
    c.format = words[0];
    if (words.size() == 2) c.output = words[1];
  } else if (command == "import") {
    if (words.empty()) return usage_error("import needs at least one FILE (- for standard input)");
    c.command = Command::kImport;
    c.files = words;
  } else if (command == "find") {
    std::string text;
    // Joins with single spaces, so find Anna Lee and find "Anna Lee" look for the same text. Empty
    // words at the start add no space.
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    // Refuses a text that is empty or only spaces, such as find "".
    if (text.find_first_not_of(' ') == std::string::npos) return usage_error("find needs a TEXT to look for");
    c.command = Command::kFind;
    c.text = text;
  } else {
    return usage_error("unknown command '" + command + "'");
  }
  return c;
}

// Written by hand, not built from the option tables: a new row there needs its lines here too.
std::string help_text() {
  return "usage: kestrova [OPTION...] [COMMAND]\n"
         "\n"
         "Without a command, kestrova shows the address card file LAST.dat of the current\n"
         "directory (or the file -f or KESTROVA_FILE names) full screen. The commands work on\n"
         "the same file without the screen, also while other stations have it open. A file you\n"
         "may read but not write opens read-only: browse, find and export work, stores do not.\n"
         "\n"
         "Commands:\n"
         "  export vcard [--version 3.0] [FILE]\n"
         "                               every card, in key order, as vCard 4.0 (or 3.0) with\n"
         "                               everything kept beside it (UTF-8, CRLF)\n"
         "  export csv [--as google|outlook] [FILE]\n"
         "                               every card as CSV with a header of the 11 field names, or\n"
         "                               in Google's or Outlook's contact columns with the e-mail\n"
         "                               addresses and the rest kept beside the card (standard\n"
         "                               output without FILE)\n"
         "  import [--dry-run] [--charset NAME] FILE...\n"
         "                               add the contacts of vCard (2.1, 3.0, 4.0) and CSV files\n"
         "                               (- for standard input); what a card cannot hold is kept\n"
         "                               beside it, and every value the card shows otherwise is\n"
         "                               reported with its full original; --charset: the files'\n"
         "                               character set (CSV that is not UTF-8 is otherwise read as\n"
         "                               Windows-1252); --dry-run reports without writing; makes\n"
         "                               LAST.dat if there is none\n"
         "  find [--format mutt] TEXT    the cards holding TEXT in any field or e-mail address, case\n"
         "                               and accents ignored, phone numbers by their digits; one card\n"
         "                               a line: PHONE, NAME, ADDRESS AND THE REST (lined up on a\n"
         "                               terminal, tab-separated otherwise), after a first line\n"
         "                               saying how many matched; --format mutt: one line per e-mail\n"
         "                               address, ADDRESS<TAB>NAME<TAB>PHONE, for mutt's query_command\n"
         "\n"
         "Options:\n"
         "  -h, --help                   show this help\n"
         "  --version                    show the version and the data file format it writes\n"
         "  -f, --file FILE              the address card file to use instead of ./LAST.dat\n"
         "                               (default: KESTROVA_FILE, when set)\n"
         "  --screenshot FILE.png        start on a screen nobody sees, write the first screen that\n"
         "                               waits for a key to FILE.png (8 x 16 pixels a character),\n"
         "                               and stop there; F12 in the full screen writes the screen\n"
         "                               to the next free kestrova-N.png\n"
         "  --database CONNECTION        keep the card file LAST in a PostgreSQL database instead\n"
         "                               of LAST.dat: a libpq connection string or URI, such as\n"
         "                               postgresql://server/cards (default: KESTROVA_DATABASE;\n"
         "                               libpq's PG* variables and password file apply)\n"
         "\n"
         "Exit status: 0 on success, 1 on failure or when find matched nothing, 2 for a usage error,\n"
         "130 when an import was interrupted (the cards added by then are whole).\n";
}

}  // namespace exchange
