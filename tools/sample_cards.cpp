// The word lists and the drawing of sample cards. Every word must have a code page 437 spelling,
// never a character the card file would store as '?'.
#include "tools/sample_cards.h"

#include "pc/code_page_437.h"

namespace {

// UTF-8 here; every character has a code page 437 code.
const char* const kSurnames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Miller", "Davis", "García", "Rodríguez", "Wilson",
    "Martínez", "Anderson", "Taylor", "Thomas", "Hernández", "Moore", "Martin", "Jackson", "Thompson", "White",
    "López", "Lee", "González", "Harris", "Clark", "Lewis", "Robinson", "Walker", "Pérez", "Hall",
    "Young", "Allen", "Sánchez", "Wright", "King", "Scott", "Green", "Baker", "Adams", "Nelson",
    "Hill", "Ramírez", "Campbell", "Mitchell", "Roberts", "Carter", "Phillips", "Evans", "Turner", "Torres",
    "Parker", "Collins", "Edwards", "Stewart", "Flores", "Morris", "Nguyen", "Murphy", "Rivera", "Cook",
    "Rogers", "Morgan", "Peterson", "Cooper", "Reed", "Bailey", "Bell", "Gómez", "Kelly", "Howard",
    "Ward", "Cox", "Díaz", "Richardson", "Wood", "Watson", "Brooks", "Bennett", "Gray", "James",
    "Reyes", "Cruz", "Hughes", "Price", "Myers", "Long", "Foster", "Sanders", "Ross", "Morales",
    "Powell", "Sullivan", "Russell", "Ortiz", "Jenkins", "Gutiérrez", "Perry", "Butler", "Barnes", "Fisher",
    "Henderson", "Coleman", "Simmons", "Patterson", "Jordan", "Reynolds", "Hamilton", "Graham", "Kim", "Alexander",
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Schäfer", "Köhler", "Bäcker", "Krüger", "Günther",
    "Böhm", "Hoffmann", "Schröder", "Neumann", "Schwarz", "Zimmermann", "Braun", "Hofmann", "Hartmann", "Lange",
    "Dupont", "Lefèvre", "Lefebvre", "Bernard", "Dubois", "Durand", "Moreau", "Laurent", "Simon", "Michel",
    "Leroy", "Roux", "David", "Bertrand", "Morel", "Fournier", "Girard", "Bonnet", "François", "Mercier",
    "Émile", "Étienne", "Hébert", "Benoît", "Gagné", "Côté", "Bélanger", "Lévesque", "Pelletier", "Bouchard",
    "Gauthier", "Ménard", "Thériault", "Beaulieu", "Lacroix", "Chênevert", "Gélinas", "Bérubé", "Nadeau", "Plourde",
    "Åberg", "Ångström", "Söderberg", "Lindqvist", "Johansson", "Karlsson", "Nilsson", "Eriksson", "Larsson", "Olsson",
    "Persson", "Svensson", "Gustafsson", "Pettersson", "Jönsson", "Björk", "Löfgren", "Nyström", "Sjöberg", "Ekström",
    "Núñez", "Muñoz", "Ibáñez", "Peña", "Castaño", "Iglesias", "Ruiz", "Alvarez", "Jiménez", "Romero",
    "Navarro", "Domínguez", "Vázquez", "Ramos", "Gil", "Serrano", "Blanco", "Suárez", "Molina", "Castro",
    "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci", "Marino", "Greco",
    "Bruno", "Gallo", "Conti", "De Luca", "Mancini", "Costa", "Giordano", "Rizzo", "Lombardi", "Moretti",
    "O'Brien", "O'Connor", "O'Neill", "McCarthy", "McDonald", "MacLeod", "Fitzgerald", "Gallagher", "Doyle", "Kennedy",
    "Walsh", "Byrne", "Ryan", "Quinn", "Brennan", "Duffy", "Fleming", "Boyle", "Keane", "Power",
    "Van Dyke", "Van der Berg", "De Vries", "Jansen", "Visser", "Smit", "Meijer", "Bakker", "Mulder", "Bos",
    "Kowalski", "Nowak", "Wisniewski", "Lewandowski", "Zielinski", "Kaminski", "Wójcik", "Dabrowski", "Szymanski", "Wozniak",
    "Novák", "Dvorák", "Cerny", "Svoboda", "Procházka", "Kucera", "Vesely", "Horák", "Nemec", "Marek",
    "Öztürk", "Yilmaz", "Kaya", "Demir", "Sahin", "Çelik", "Aydin", "Arslan", "Dogan", "Kiliç",
    "Papadopoulos", "Nikolaidis", "Georgiou", "Ivanov", "Petrov", "Sokolov", "Popov", "Lebedev", "Kozlov", "Novikov",
    "Zoë", "Ñíguez", "Överby", "Æbeltoft", "Brontë", "Noël", "Chloé", "Renée", "Hélène", "Zürcher",
};

// A first name is drawn from this list for FIRST and, on some cards, again for SECRETARY. A draw
// is an index into the list, so adding, removing or moving a word changes the cards that a given
// seed produces; the same holds for the other lists.
const char* const kFirstNames[] = {
    "James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "William", "Elizabeth",
    "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen",
    "Daniel", "Nancy", "Matthew", "Lisa", "Anthony", "Betty", "Mark", "Margaret", "Donald", "Sandra",
    "Steven", "Ashley", "Paul", "Dorothy", "Andrew", "Kimberly", "Joshua", "Emily", "Kenneth", "Donna",
    "José", "María", "Jürgen", "Günter", "Hélène", "Françoise", "André", "Anaïs", "Sören", "Åsa",
    "Björn", "Inés", "Raúl", "Zoë", "Noël", "Chloé", "Renée", "René", "Jérôme", "Loïc",
    "Ingrid", "Lars", "Ana", "Pedro", "Luca", "Giulia", "Sean", "Siobhan", "Piotr", "Katarzyna",
    "Jan", "Eva", "Mehmet", "Ayse", "Nikos", "Elena", "Olga", "Ivan", "Yuki", "Wei",
};

const char* const kStreets[] = {
    "Main", "Oak", "Pine", "Maple", "Cedar", "Elm", "Washington", "Lake", "Hill", "Park",
    "Walnut", "Sunset", "Lincoln", "Jackson", "Church", "River", "Willow", "Mill", "Highland", "Spring",
    "Franklin", "Chestnut", "Meadow", "Forest", "Ridge", "Center", "Jefferson", "Madison", "Adams", "Dogwood",
    "Birch", "Valley", "Lakeview", "Cherry", "Hickory", "Orchard", "Market", "Union", "Prospect", "Broad",
};

// The kind is drawn apart from the street name, so the 40 names and 9 kinds combine into 360
// different streets.
const char* const kStreetKinds[] = {"Street", "Avenue", "Road", "Lane", "Drive", "Court", "Place", "Way", "Blvd"};

// City and state stay paired in one row so that a single draw yields both and a card never puts a
// city in another row's state.
const char* const kCities[][2] = {
    {"Springfield", "IL"}, {"Portland", "OR"}, {"Madison", "WI"}, {"Austin", "TX"}, {"Denver", "CO"},
    {"Boston", "MA"}, {"Seattle", "WA"}, {"Atlanta", "GA"}, {"Phoenix", "AZ"}, {"Columbus", "OH"},
    {"Nashville", "TN"}, {"Richmond", "VA"}, {"Raleigh", "NC"}, {"Omaha", "NE"}, {"Tucson", "AZ"},
    {"Albany", "NY"}, {"Buffalo", "NY"}, {"Hartford", "CT"}, {"Providence", "RI"}, {"Burlington", "VT"},
    {"Concord", "NH"}, {"Augusta", "ME"}, {"Trenton", "NJ"}, {"Dover", "DE"}, {"Baltimore", "MD"},
    {"Charleston", "SC"}, {"Savannah", "GA"}, {"Tampa", "FL"}, {"Orlando", "FL"}, {"Mobile", "AL"},
    {"Jackson", "MS"}, {"Memphis", "TN"}, {"Louisville", "KY"}, {"Lexington", "KY"}, {"Detroit", "MI"},
    {"Lansing", "MI"}, {"Toledo", "OH"}, {"Dayton", "OH"}, {"Des Moines", "IA"}, {"Wichita", "KS"},
    {"Tulsa", "OK"}, {"Little Rock", "AR"}, {"Santa Fe", "NM"}, {"Boise", "ID"}, {"Helena", "MT"},
    {"Cheyenne", "WY"}, {"Reno", "NV"}, {"Sacramento", "CA"}, {"San Diego", "CA"}, {"Anchorage", "AK"},
};

// Words with accents may be used here too, since the constructor converts this list like the
// others.
const char* const kNotes[] = {
    "Birthday in May", "Met at conference", "Prefers email", "Call after 5 pm", "Old school friend",
    "Sends a card at Xmas", "Owes me lunch", "Tennis on Thursdays", "New address 1993", "Plumber",
    "Dentist", "Accountant", "Book club", "Neighbour", "Cousin", "Ask for the fax first",
    "Allergic to nuts", "Moved from Québec", "Speaks français", "Café owner",
};

// Taking the array by reference lets the compiler deduce its length N, so a list can grow without
// a count to maintain. A plain pointer parameter would lose the length that the loop below needs.
template <std::size_t N>
std::vector<std::string> in_code_page(const char* const (&words)[N]) {
  std::vector<std::string> out;
  for (const char* w : words) out.push_back(pc::utf8_to_cp437(w));
  return out;
}

}  // namespace

// The word lists are converted once here, so filling a card only copies finished strings.
// Conversion draws no random numbers: the first draw after seeding belongs to the first card.
SampleCards::SampleCards(uint32_t seed)
    : random_(seed),
      surnames_(in_code_page(kSurnames)),
      first_names_(in_code_page(kFirstNames)),
      streets_(in_code_page(kStreets)),
      street_kinds_(in_code_page(kStreetKinds)),
      notes_(in_code_page(kNotes)) {
  // Only the city name goes through the conversion; the state is two plain ASCII letters, which
  // have the same codes in code page 437.
  for (const auto& c : kCities) cities_.emplace_back(pc::utf8_to_cp437(c[0]), c[1]);
}

// Returns a reference into the given list, valid as long as that list is unchanged. The list must
// not be empty, or the range passed to number() would be 0 to -1.
const std::string& SampleCards::pick(const std::vector<std::string>& from) {
  // Both ends of number() can come up, hence the minus one: the 9 street kinds give indexes 0 to
  // 8.
  return from[static_cast<std::size_t>(number(0, static_cast<int>(from.size()) - 1))];
}

// Draws from low to high, both included; low must not exceed high. The distribution is built anew
// for each draw, so random_ carries all the state from one draw to the next.
int SampleCards::number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

// The ranges keep each group at a fixed number of digits, so the text always has 14 characters, as
// in (201)-200-1000, and needs no padding.
std::string SampleCards::phone() {
  return '(' + std::to_string(number(201, 989)) + ")-" + std::to_string(number(200, 999)) + "-" +
         std::to_string(number(1000, 9999));
}

// Fills the caller's record in place and moves the generator on, so a card depends on the seed and
// on how many cards were filled before it. write_sample_file relies on the filling in place: it
// hands card.bytes() to the keyed file once and then refills the same card for each add.
void SampleCards::fill(AddressRecord& card) {
  // The fields drawn only by chance below are not assigned on every card. Without this reset a
  // reused record would keep the second phone, fax, secretary or note of the card before.
  card = AddressRecord{};
  // The statements from here on share one random sequence, so reordering them, or adding a draw
  // between them, changes the cards for every seed.
  card.LAST = pick(surnames_);
  card.FIRST = pick(first_names_);
  card.STREET = std::to_string(number(1, 9999)) + " " + pick(streets_) + " " + pick(street_kinds_);
  // One index picks the pair: 50 cities give 0 to 49. The zip code is drawn separately below and
  // does not follow the state.
  const auto& [city, state] = cities_[static_cast<std::size_t>(number(0, static_cast<int>(cities_.size()) - 1))];
  card.CITY = city;
  card.STATE = state;
  std::string zip = std::to_string(number(1001, 99950));
  // Pads to five digits: 1001 has four, so one zero goes in front and gives 01001, while 99950
  // gets none. The upper bound must stay within five digits, because the unsigned subtraction
  // would wrap round for a longer number.
  card.ZIP = std::string(5 - zip.size(), '0') + zip;
  card.PHONE1 = phone();
  // Values 0 to 3 out of 0 to 9 pass, so about 4 cards in 10 get a second number. The chance is
  // drawn for every card but the number only on a hit, so changing the odds also shifts all later
  // draws.
  if (number(0, 9) < 4) card.PHONE2 = phone();
  if (number(0, 9) < 3) card.FAX = phone();
  if (number(0, 9) < 3) card.SECRETARY = pick(first_names_) + " " + pick(surnames_);
  if (number(0, 9) < 5) card.NOTES = pick(notes_);
}
