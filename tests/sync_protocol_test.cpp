// The protocol side of the sync against a real CardDAV server (Radicale, started for each test):
// addresses and what may be sent where, the Multi-Status reader, discovery from every kind of
// address, the login and its three sources, the changes since a sync token, the fetch of cards,
// writes that catch a change made meanwhile, TLS that is not trusted, and a server that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dav_fixture.h"
#include "exchange/stop_signals.h"
#include "sync/address_book_client.h"
#include "sync/credentials.h"
#include "sync/dav_requests.h"
#include "sync/discovery.h"
#include "sync/http_session.h"
#include "sync/multistatus.h"
#include "sync/password_command.h"
#include "sync/sync_failure.h"
#include "sync/web_address.h"

namespace {

using namespace cardsync;
using namespace dav_testing;

WebAddress address(const std::string& text) {
  std::string problem;
  std::optional<WebAddress> a = WebAddress::parse(text, problem);
  EXPECT_TRUE(a.has_value()) << text << ": " << problem;
  return a ? *a : *WebAddress::parse("http://127.0.0.1/", problem);
}

// The message of the SyncFailure that `f` throws, or a test failure.
template <typename F>
std::string failure_of(F f) {
  try {
    f();
  } catch (const SyncFailure& e) {
    return e.what();
  }
  ADD_FAILURE() << "no SyncFailure";
  return "";
}

TEST(WebAddressTest, ParsesWhatUsersTypeAndRefusesWhatCannotBeSynced) {
  struct Case {
    std::string text;
    std::string parsed;  // empty: refused
    std::string problem_part;
  };
  const Case cases[] = {
      {"https://dav.example.com/alice/", "https://dav.example.com/alice/", ""},
      {"dav.example.com", "https://dav.example.com/", ""},
      {"http://alice@127.0.0.1:5232/alice/book/", "http://alice@127.0.0.1:5232/alice/book/", ""},
      {"https://dav.example.com/a/#frag", "https://dav.example.com/a/", ""},
      {"https://alice:secret@dav.example.com/", "", "a password is never written into the address"},
      {"ftp://dav.example.com/", "", "only http and https"},
      {"http://", "", "not a web address"},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<WebAddress> a = WebAddress::parse(c.text, problem);
    if (c.parsed.empty()) {
      EXPECT_FALSE(a.has_value()) << c.text;
      EXPECT_NE(problem.find(c.problem_part), std::string::npos) << c.text << ": " << problem;
      EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
    } else {
      ASSERT_TRUE(a.has_value()) << c.text << ": " << problem;
      EXPECT_EQ(a->text(), c.parsed);
    }
  }
}

TEST(WebAddressTest, ResolvesReferencesAndKnowsItsParts) {
  const WebAddress book = address("http://alice@127.0.0.1:5232/alice/book/");
  EXPECT_EQ(book.resolve("x.vcf")->text(), "http://alice@127.0.0.1:5232/alice/book/x.vcf");
  EXPECT_EQ(book.resolve("/bob/")->path(), "/bob/");
  EXPECT_EQ(book.resolve("https://other.example/y")->origin(), "https://other.example:443");
  EXPECT_EQ(book.origin(), "http://127.0.0.1:5232");
  EXPECT_EQ(book.user(), "alice");
  EXPECT_EQ(book.shown(), "http://127.0.0.1:5232/alice/book/");
  EXPECT_EQ(book.with_path("/alice/other/").text(), "http://alice@127.0.0.1:5232/alice/other/");
  struct Host {
    const char* url;
    bool loopback;
  };
  for (const Host& h : {Host{"http://127.0.0.1/", true}, Host{"http://127.8.9.1:80/", true}, Host{"http://LocalHost/", true},
                        Host{"http://[::1]:5232/", true}, Host{"http://10.0.0.1/", false}, Host{"http://128.0.0.1/", false},
                        Host{"http://example.com/", false}, Host{"http://[::2]/", false},
                        Host{"http://localhost.example.com/", false}})
    EXPECT_EQ(address(h.url).loopback(), h.loopback) << h.url;
}

TEST(HttpSessionTest, PlainHttpGoesOnlyToThisMachineUnlessAllowed) {
  HttpSession strict(false, std::nullopt), relaxed(true, std::nullopt);
  std::string why;
  EXPECT_TRUE(strict.allowed(address("http://127.0.0.1:5232/"), why));
  EXPECT_TRUE(strict.allowed(address("https://192.0.2.1/"), why));
  EXPECT_FALSE(strict.allowed(address("http://192.0.2.1/"), why));
  EXPECT_NE(why.find("--insecure-http"), std::string::npos) << why;
  EXPECT_TRUE(relaxed.allowed(address("http://192.0.2.1/"), why));
  // Refused before anything is sent: no connection is tried.
  EXPECT_NE(failure_of([&] { (void)strict.send(address("http://192.0.2.1/"), HttpRequest{}); }).find("plain http"),
            std::string::npos);
  // A password from a command or the environment needs a user to go with it.
  HttpSession with_password(false, std::string("pw"));
  EXPECT_FALSE(with_password.allowed(address("http://127.0.0.1/"), why));
  EXPECT_NE(why.find("names no user"), std::string::npos);
  EXPECT_EQ(why.find("pw"), std::string::npos);
}

// The responses a Multi-Status text yields, fed in pieces of `piece` bytes.
struct Parsed {
  std::vector<DavResponse> responses;
  std::string token;
};
Parsed parse(const std::string& text, std::size_t piece) {
  Parsed p;
  MultistatusParser parser([&p](const DavResponse& r) { p.responses.push_back(r); });
  for (std::size_t i = 0; i < text.size(); i += piece) parser.feed(std::string_view(text).substr(i, piece));
  parser.finish();
  p.token = parser.sync_token();
  return p;
}

TEST(MultistatusTest, ReadsMembersPropertiesAndTheTokenWhateverThePrefixesAndPieces) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<D:multistatus xmlns:D=\"DAV:\" xmlns:card=\"urn:ietf:params:xml:ns:carddav\">"
      "<D:response><D:href> /a/book/1.vcf </D:href><D:propstat><D:prop><D:getetag>\"e1\"</D:getetag>"
      "<card:address-data><![CDATA[BEGIN:VCARD\r\nFN:A & B\r\n]]>END:VCARD</card:address-data></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><D:displayname/></D:prop>"
      "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"
      "<response xmlns=\"DAV:\"><href>/a/book/2.vcf</href><status>HTTP/1.1 404 Not Found</status></response>"
      "<D:response><D:href>/a/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/><card:addressbook/>"
      "</D:resourcetype><D:current-user-principal><D:href>/p/a/</D:href></D:current-user-principal></D:prop>"
      "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
      "<D:sync-token>http://example/sync/7</D:sync-token></D:multistatus>";
  for (std::size_t piece : {text.size(), std::size_t{7}, std::size_t{1}}) {
    Parsed p = parse(text, piece);
    ASSERT_EQ(p.responses.size(), 3u) << piece;
    EXPECT_EQ(p.responses[0].href, "/a/book/1.vcf");
    EXPECT_EQ(p.responses[0].text_of(kGetEtag), "\"e1\"");
    ASSERT_NE(p.responses[0].property(kAddressData), nullptr);
    EXPECT_EQ(p.responses[0].property(kAddressData)->text, "BEGIN:VCARD\r\nFN:A & B\r\nEND:VCARD");
    ASSERT_EQ(p.responses[0].missing.size(), 1u);
    EXPECT_TRUE(p.responses[0].missing[0].is(kDisplayName));
    EXPECT_EQ(p.responses[1].status, 404);
    EXPECT_TRUE(p.responses[1].found.empty());
    ASSERT_NE(p.responses[2].property(kResourceType), nullptr);
    EXPECT_TRUE(p.responses[2].property(kResourceType)->holds(kAddressbook));
    EXPECT_FALSE(p.responses[2].property(kResourceType)->holds(kSyncCollection));
    EXPECT_EQ(p.responses[2].property(kCurrentUserPrincipal)->hrefs, std::vector<std::string>{"/p/a/"});
    EXPECT_EQ(p.token, "http://example/sync/7");
  }
}

TEST(MultistatusTest, RefusesWhatIsNoMultistatusAndLoadsNothingFromOutside) {
  const std::string outside = scratch_path("outside").string();
  std::ofstream(outside) << "OUTSIDE-TEXT";
  struct Case {
    std::string text, message_part;
  };
  const Case bad[] = {
      {"<multistatus xmlns=\"DAV:\"><response>", "not well-formed"},
      {"<multistatus xmlns=\"DAV:\"></response>", "not well-formed"},
      {"not xml at all", "not well-formed"},
      {"<html><body>Welcome</body></html>", "no DAV:multistatus"},
      {"<multistatus><response/></multistatus>", "no DAV:multistatus"},
  };
  for (const Case& c : bad) {
    try {
      parse(c.text, 5);
      ADD_FAILURE() << c.text;
    } catch (const BadAnswer& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.text << ": " << e.what();
    }
  }
  // An external entity is never read.
  const std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file://" + outside +
                          "\">]><multistatus xmlns=\"DAV:\"><response><href>&x;</href></response></multistatus>";
  std::string seen;
  try {
    for (const DavResponse& r : parse(xxe, 3).responses) seen += r.href;
  } catch (const BadAnswer&) {
  }
  EXPECT_EQ(seen.find("OUTSIDE-TEXT"), std::string::npos) << seen;
  std::filesystem::remove(outside);
}

TEST(DavRequestsTest, BodiesEscapeWhatTheyCarry) {
  const std::string body = multiget_body({"/a/b&c<d>.vcf"}, {kGetEtag, kAddressData});
  EXPECT_NE(body.find("<href>/a/b&amp;c&lt;d&gt;.vcf</href>"), std::string::npos) << body;
  EXPECT_NE(body.find("<card:address-data/>"), std::string::npos) << body;
  EXPECT_NE(sync_collection_body("t<1>", {kGetEtag}).find("<sync-token>t&lt;1&gt;</sync-token>"), std::string::npos);
}

// A test with a Radicale of its own and alice's address book "Personal" at /alice/personal/.
class DavTest : public testing::Test {
 protected:
  void SetUp() override {
    peer("PROPFIND", server_.url() + "alice/", "", {"Depth: 0"});  // Radicale makes alice's home at her first visit
    make_book(book_url(), "Personal");
  }
  std::string book_url() const { return server_.url() + "alice/personal/"; }
  WebAddress book_address() const { return address(server_.url_of(kAlice, "alice/personal/")); }
  AddressBookClient client(HttpSession& session) { return AddressBookClient(session, address_book_at(session, book_address())); }

  RadicaleServer server_;
  HttpSession session_{false, std::string(kAlicePassword)};
};

TEST_F(DavTest, DiscoveryFindsTheBookFromTheServerThePrincipalOrTheBookItself) {
  for (const std::string path : {"", "alice/", "alice/personal/", ".well-known/carddav"}) {
    std::vector<std::string> notes;
    AddressBook b = discover(session_, address(server_.url_of(kAlice, path)), "", notes);
    EXPECT_EQ(b.url.path(), "/alice/personal/") << path;
    EXPECT_EQ(b.name, "Personal") << path;
    EXPECT_TRUE(b.sync_collection) << path;
    EXPECT_TRUE(notes.empty()) << path;
  }
}

TEST_F(DavTest, OfSeveralBooksTheOneNamedOrTheFirstWithTheOthersListed) {
  make_book(server_.url() + "alice/work/", "Work");
  make_book(server_.url() + "alice/club/", "Club");
  const WebAddress root = address(server_.url_of(kAlice));
  std::vector<std::string> notes;
  AddressBook first = discover(session_, root, "", notes);
  EXPECT_EQ(first.url.path(), "/alice/club/");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("3 address books"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("\"Personal\""), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("\"Work\""), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("--address-book"), std::string::npos) << notes[0];
  for (const char* wanted : {"Work", "work"}) {
    notes.clear();
    EXPECT_EQ(discover(session_, root, wanted, notes).url.path(), "/alice/work/") << wanted;
    EXPECT_TRUE(notes.empty());
  }
  const std::string missing = failure_of([&] { discover(session_, root, "Family", notes); });
  EXPECT_NE(missing.find("no address book \"Family\""), std::string::npos) << missing;
  EXPECT_NE(missing.find("\"Club\""), std::string::npos) << missing;
}

TEST_F(DavTest, AUserWithoutAnAddressBookGetsOneMade) {
  HttpSession bob(false, std::string(kBobPassword));
  std::vector<std::string> notes;
  AddressBook made = discover(bob, address(server_.url_of(kBob)), "", notes);
  EXPECT_EQ(made.url.path(), "/bob/kestrova/");
  EXPECT_EQ(made.name, "Cards");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("made \"Cards\""), std::string::npos) << notes[0];
  notes.clear();
  EXPECT_EQ(discover(bob, address(server_.url_of(kBob)), "", notes).url.path(), "/bob/kestrova/");
  EXPECT_TRUE(notes.empty());
}

TEST_F(DavTest, AWrongPasswordIsRefusedWithoutShowingIt) {
  HttpSession wrong(false, std::string("not-the-pw-42"));
  const std::string message = failure_of([&] {
    std::vector<std::string> notes;
    discover(wrong, book_address(), "", notes);
  });
  EXPECT_NE(message.find("refused the login (HTTP 401)"), std::string::npos) << message;
  EXPECT_EQ(message.find("not-the-pw-42"), std::string::npos) << message;
  EXPECT_EQ(message.find("alice@"), std::string::npos) << message;
}

// HOME (and with it ~/.netrc) of the test's own for the life of the object.
class HomeOfTest {
 public:
  HomeOfTest() : dir_(scratch_path("home")), old_(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "") {
    std::filesystem::create_directories(dir_);
    setenv("HOME", dir_.c_str(), 1);
  }
  ~HomeOfTest() {
    setenv("HOME", old_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string old_;
};

TEST_F(DavTest, TheLoginComesFromNetrcTheEnvironmentOrACommand) {
  HomeOfTest home;
  std::ofstream(home.dir() / ".netrc") << "machine 127.0.0.1 login alice password " << kAlicePassword << "\n";
  std::filesystem::permissions(home.dir() / ".netrc", std::filesystem::perms::owner_read);
  // ~/.netrc: the user too may come from it.
  HttpSession from_netrc(false, std::nullopt);
  for (const WebAddress& a : {address(server_.url() + "alice/personal/"), book_address()})
    EXPECT_EQ(address_book_at(from_netrc, a).name, "Personal") << a.text();

  setenv(kPasswordVariable, kAlicePassword, 1);
  std::optional<std::string> from_environment = given_password("");
  unsetenv(kPasswordVariable);
  ASSERT_TRUE(from_environment.has_value());
  HttpSession with_environment(false, from_environment);
  EXPECT_EQ(address_book_at(with_environment, book_address()).name, "Personal");
  EXPECT_EQ(given_password(""), std::nullopt);

  const std::string script = (home.dir() / "pw.sh").string();
  std::ofstream(script) << "#!/bin/sh\necho '" << kAlicePassword << "'\necho second line\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv(kPasswordVariable, "ignored-when-a-command-is-given", 1);
  std::optional<std::string> from_command = given_password(script);
  unsetenv(kPasswordVariable);
  EXPECT_EQ(from_command, std::string(kAlicePassword));
  HttpSession with_command(false, from_command);
  EXPECT_EQ(address_book_at(with_command, book_address()).name, "Personal");
}

TEST(PasswordCommandTest, WordsAreSplitWithoutAShell) {
  struct Case {
    const char* command;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"pass show dav/alice", {"pass", "show", "dav/alice"}},
      {"  secret-tool  lookup 'a b' \"c \\\"d\\\"\" e\\ f ", {"secret-tool", "lookup", "a b", "c \"d\"", "e f"}},
      {"echo $HOME;rm -rf x|y", {"echo", "$HOME;rm", "-rf", "x|y"}},
      {"''", {""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string problem;
    EXPECT_TRUE(command_words(c.command, words, problem)) << c.command << ": " << problem;
    EXPECT_EQ(words, c.words) << c.command;
  }
  std::vector<std::string> words;
  std::string problem;
  EXPECT_FALSE(command_words("pass 'open", words, problem));
  EXPECT_FALSE(command_words("   ", words, problem));
}

TEST(PasswordCommandTest, TheCommandSeesNoDescriptorOfOursAndItsFailureShowsNoOutput) {
  const std::filesystem::path dir = scratch_path("command");
  std::filesystem::create_directories(dir);
  // A descriptor open without close-on-exec, as a database's connection could be.
  const std::filesystem::path data = dir / "the-data-file";
  const int open_file = ::open(data.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(open_file, 3);
  const std::string script = (dir / "fds.sh").string();
  std::ofstream(script) << "#!/bin/sh\nls -l /proc/$$/fd > " << (dir / "fds").string() << "\necho the-password\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  EXPECT_EQ(run_password_command(script), "the-password");
  const std::string fds = read_text(dir / "fds");
  EXPECT_NE(fds.find("fds.sh"), std::string::npos) << fds;  // the listing is the command's own
  EXPECT_EQ(fds.find("the-data-file"), std::string::npos) << fds;
  ::close(open_file);

  struct Case {
    std::string command, message_part;
  };
  const Case failing[] = {
      {"sh -c 'echo leaked-output; exit 3'", "failed (exit status 3)"},
      {"sh -c 'echo leaked-output; kill -9 $$'", "ended by a signal"},
      {"true", "printed no password"},
      {(dir / "no-such-program").string(), "cannot run the password command"},
  };
  for (const Case& c : failing) {
    const std::string message = failure_of([&] { run_password_command(c.command); });
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.command << ": " << message;
    EXPECT_EQ(message.find("leaked-output"), std::string::npos) << message;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(DavTest, TheChangesSinceATokenListWhatTheOtherClientDid) {
  const std::string etag_a = put_card(book_url() + "a.vcf", vcard("a", "Adams", "Ann"));
  put_card(book_url() + "b.vcf", vcard("b", "Baker", "Bob"));
  HttpSession& s = session_;
  AddressBookClient c = client(s);
  ChangeList first;
  ASSERT_TRUE(c.changes_since("", first));
  std::map<std::string, std::string> listed;
  for (const Member& m : first.changed) listed[m.href] = m.etag;
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{"/alice/personal/a.vcf", etag_a},
                                                         {"/alice/personal/b.vcf", listed["/alice/personal/b.vcf"]}}));
  EXPECT_TRUE(first.removed.empty());
  EXPECT_FALSE(first.token.empty());

  ChangeList none;
  ASSERT_TRUE(c.changes_since(first.token, none));
  EXPECT_TRUE(none.changed.empty());
  EXPECT_TRUE(none.removed.empty());

  const std::string etag_c = put_card(book_url() + "c.vcf", vcard("c", "Clark", "Cy"));
  EXPECT_EQ(peer("DELETE", book_url() + "a.vcf").status, 200);
  ChangeList next;
  ASSERT_TRUE(c.changes_since(first.token, next));
  ASSERT_EQ(next.changed.size(), 1u);
  EXPECT_EQ(next.changed[0].href, "/alice/personal/c.vcf");
  EXPECT_EQ(next.changed[0].etag, etag_c);
  EXPECT_EQ(next.removed, std::vector<std::string>{"/alice/personal/a.vcf"});
  EXPECT_NE(next.token, first.token);

  ChangeList unknown;
  EXPECT_FALSE(c.changes_since("http://radicale.org/ns/sync/0000", unknown));
  std::map<std::string, std::string> members;
  for (const Member& m : c.members()) members[m.href] = m.etag;
  EXPECT_EQ(members.size(), 2u);
  EXPECT_EQ(members["/alice/personal/c.vcf"], etag_c);
}

TEST_F(DavTest, CardsAreFetchedWithTheirEtagsAndTheGoneAreNamed) {
  const std::string etag = put_card(book_url() + "a.vcf", vcard("a", "Adams", "Ann", "EMAIL:ann@example.com\r\n"));
  AddressBookClient c = client(session_);
  std::vector<std::string> hrefs = {"/alice/personal/a.vcf", "/alice/personal/gone.vcf"};
  std::map<std::string, std::pair<std::string, std::string>> taken;
  std::vector<std::string> gone;
  c.fetch(
      hrefs, [&](const std::string& h, const std::string& e, const std::string& text) { taken[h] = {e, text}; },
      [&](const std::string& h) { gone.push_back(h); });
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken["/alice/personal/a.vcf"].first, etag);
  EXPECT_NE(taken["/alice/personal/a.vcf"].second.find("EMAIL:ann@example.com"), std::string::npos);
  EXPECT_EQ(gone, std::vector<std::string>{"/alice/personal/gone.vcf"});
}

TEST_F(DavTest, WritesNeverOverwriteAChangeTheyHaveNotSeen) {
  AddressBookClient c = client(session_);
  const std::string href = c.new_href("u 1");
  EXPECT_EQ(href, "/alice/personal/u%201.vcf");
  std::string etag;
  EXPECT_EQ(c.put(href, vcard("u 1", "Ours", "First"), "", etag), WriteOutcome::kDone);
  EXPECT_FALSE(etag.empty());
  EXPECT_EQ(peer("GET", book_url() + "u%201.vcf").etag, etag);
  // Another client changes it: our write with the old ETag is refused, and theirs stays.
  const std::string theirs = put_card(book_url() + "u%201.vcf", vcard("u 1", "Theirs", "Second"));
  std::string ignored;
  EXPECT_EQ(c.put(href, vcard("u 1", "Ours", "Again"), etag, ignored), WriteOutcome::kChangedMeanwhile);
  EXPECT_EQ(c.put(href, vcard("u 1", "Ours", "New"), "", ignored), WriteOutcome::kChangedMeanwhile);
  EXPECT_EQ(c.remove(href, etag), WriteOutcome::kChangedMeanwhile);
  EXPECT_NE(peer("GET", book_url() + "u%201.vcf").body.find("Theirs"), std::string::npos);
  // With the ETag of what is there, the write goes through.
  EXPECT_EQ(c.put(href, vcard("u 1", "Ours", "Seen"), theirs, etag), WriteOutcome::kDone);
  EXPECT_NE(peer("GET", book_url() + "u%201.vcf").body.find("Seen"), std::string::npos);
  EXPECT_EQ(c.remove(href, etag), WriteOutcome::kDone);
  EXPECT_EQ(c.remove(href, etag), WriteOutcome::kGone);
  // A card gone fails an If-Match as well (412 by HTTP's rules, or 404): never written anew.
  EXPECT_NE(c.put(href, vcard("u 1", "Ours", "Late"), etag, ignored), WriteOutcome::kDone);
  EXPECT_EQ(peer("GET", book_url() + "u%201.vcf").status, 404);
}

TEST_F(DavTest, AServerThatGoesAwayIsAFailureThatNamesItAndComesBack) {
  AddressBookClient c = client(session_);
  ChangeList changes;
  ASSERT_TRUE(c.changes_since("", changes));
  server_.halt();
  const std::string message = failure_of([&] { c.changes_since(changes.token, changes); });
  EXPECT_NE(message.find("cannot reach " + server_.url()), std::string::npos) << message;
  server_.resume();
  ChangeList again;
  EXPECT_TRUE(c.changes_since(changes.token, again));
}

// A proxy named in the environment is never used for this machine: plain http to it would carry
// the password over the network. The proxy here answers nobody, so a request sent to it fails.
TEST_F(DavTest, ThisMachineIsReachedPastAProxyOfTheEnvironment) {
  struct ProxyOfTest {
    ProxyOfTest() {
      for (const char* v : kVariables) setenv(v, "http://127.0.0.1:1/", 1);
      unsetenv("no_proxy");
      unsetenv("NO_PROXY");
    }
    ~ProxyOfTest() {
      for (const char* v : kVariables) unsetenv(v);
    }
    const char* kVariables[3] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"};
  } proxy;
  std::string message;
  long status = 0;
  try {
    status = session_.send(book_address(), HttpRequest{}).status;
  } catch (const SyncFailure& e) {
    message = e.what();
  }
  EXPECT_EQ(status, 200) << message;
}

TEST_F(DavTest, AStopSignalEndsARequest) {
  {
    exchange::StopSignals stops;
    std::raise(SIGINT);
    EXPECT_THROW((void)session_.send(book_address(), HttpRequest{}), exchange::Interrupted);
  }
  // Stop signals caught afresh have none noted: the session works again.
  exchange::StopSignals fresh;
  EXPECT_EQ(session_.send(book_address(), HttpRequest{}).status, 200);
}

TEST(DavTlsTest, ACertificateTheSystemDoesNotTrustIsRefused) {
  RadicaleServer server(true);
  ASSERT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u) << server.url();
  HttpSession session(false, std::string(kAlicePassword));
  const std::string message = failure_of([&] {
    std::vector<std::string> notes;
    discover(session, address(server.url_of(kAlice)), "", notes);
  });
  EXPECT_NE(message.find("certificate this system does not trust"), std::string::npos) << message;
  // The other client, told to trust anything, reaches it: the server is there.
  EXPECT_EQ(peer("PROPFIND", server.url() + "alice/", "", {"Depth: 0"}).status, 207);
}

}  // namespace
