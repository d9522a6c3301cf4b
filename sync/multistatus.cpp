// The SAX2 callbacks of the Multi-Status reader. The path of open elements says what a piece of text
// is: multistatus/response/href, response/status, response/propstat/prop/PROPERTY, propstat/status,
// multistatus/sync-token.
#include "sync/multistatus.h"

#include <libxml/parser.h>

#include <cstring>

#include "exchange/card_text.h"

namespace cardsync {

namespace {

// The result is a view into the argument, so it is good only as long as the string behind it;
// callers that keep the text copy it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::strchr(" \t\r\n", s.front()) != nullptr) s.remove_prefix(1);
  while (!s.empty() && std::strchr(" \t\r\n", s.back()) != nullptr) s.remove_suffix(1);
  return s;
}

// libxml2 passes a null URI for an element in no namespace; it becomes "" here because a
// std::string must not be built from a null pointer.
const char* c(const xmlChar* s) { return s == nullptr ? "" : reinterpret_cast<const char*>(s); }

// libxml2's errors end up in the parser's context, where finish() reads them; nothing is printed.
template <typename Error>
void quiet(void*, Error) {}

}  // namespace

// The list is flat, so this finds an element at any depth below the property, not just its direct
// children.
bool DavProperty::holds(XmlName n) const {
  for (const ParsedName& p : inside)
    if (p.is(n)) return true;
  return false;
}

// The first match wins, and only properties of a 2xx propstat are searched. The pointer leads into
// this response and dies with it.
const DavProperty* DavResponse::property(XmlName n) const {
  for (const DavProperty& p : found)
    if (p.name.is(n)) return &p;
  return nullptr;
}

std::string DavResponse::text_of(XmlName n) const {
  const DavProperty* p = property(n);
  return p == nullptr ? std::string() : std::string(trimmed(p->text));
}

// Takes up to three digits right after the first space: "HTTP/1.1 404 Not Found" gives 404, while
// "HTTP/1.1 40" and a line without a space give 0.
int status_number(std::string_view line) {
  line = trimmed(line);
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int n = 0, digits = 0;
  for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3; ++i, ++digits)
    n = n * 10 + (line[i] - '0');
  return digits == 3 ? n : 0;
}

struct MultistatusParser::Impl {
  std::function<void(const DavResponse&)> on_response;
  xmlSAXHandler sax{};
  xmlParserCtxtPtr context = nullptr;
  std::exception_ptr failure;  // thrown by on_response inside a callback, thrown again after it

  std::vector<ParsedName> path;
  bool is_multistatus = false;
  std::string token;
  DavResponse response;
  std::vector<DavProperty> pending;  // the properties of the open propstat
  std::string status_text;           // of the open propstat or response
  std::string href_text;
  // Points into token, href_text, status_text or the last entry of pending; null drops the text.
  // Since pending may move its entries when it grows, start() sets this anew for each element.
  std::string* capture = nullptr;    // where text goes now

  bool at(std::size_t depth, XmlName n) const { return path.size() == depth && path.back().is(n); }
  bool in_property() const { return path.size() >= 5 && path[3].is({kDav, "prop"}); }

  // The element is pushed before anything is tested, so the root has depth 1 and path.back() is
  // the element just opened.
  void start(const char* local, const char* ns) {
    path.push_back({ns, local});
    const std::size_t depth = path.size();
    capture = nullptr;
    if (depth == 1) {
      // The root alone decides this. Under any other root no response is ever read, and finish()
      // rejects the answer.
      is_multistatus = path[0].is({kDav, "multistatus"});
    } else if (!is_multistatus || !path[1].is({kDav, "response"})) {
      if (at(2, kSyncToken)) capture = &token;
    } else if (depth == 2) {
      // A fresh response, so that nothing of the one before it, such as its status, carries over.
      response = DavResponse{};
    } else if (at(3, {kDav, "href"})) {
      href_text.clear();
      capture = &href_text;
    } else if (at(3, {kDav, "status"}) || (depth == 4 && path[2].is({kDav, "propstat"}) && path[3].is({kDav, "status"}))) {
      // One buffer serves both kinds of status: the response's own is read when that element
      // closes, a propstat's when the whole propstat closes.
      status_text.clear();
      capture = &status_text;
    } else if (at(3, {kDav, "propstat"})) {
      pending.clear();
      // Without this a propstat that has no status would take over an earlier one; emptied, it
      // counts as 0 and its properties as missing.
      status_text.clear();
    } else if (depth == 5 && in_property()) {
      pending.push_back(DavProperty{path.back(), {}, {}, {}});
      capture = &pending.back().text;
    } else if (depth > 5 && in_property()) {
      // The property open at depth 5 is the one pushed last, however deep the present element lies
      // in it.
      DavProperty& p = pending.back();
      p.inside.push_back(path.back());
      if (path.back().is({kDav, "href"})) {
        p.hrefs.emplace_back();
        capture = &p.hrefs.back();
      }
    }
  }

  // The closing element stays on the path until the pop, so the tests here see the same depths as
  // those in start().
  void end() {
    const std::size_t depth = path.size();
    const bool in_response = is_multistatus && depth >= 2 && path[1].is({kDav, "response"});
    if (in_response && at(3, {kDav, "href"})) {
      if (response.href.empty()) response.href = trimmed(href_text);
    } else if (in_response && at(3, {kDav, "status"})) {
      response.status = status_number(status_text);
    } else if (in_response && at(3, {kDav, "propstat"})) {
      // Only now is the status sure to be known, because it may follow the prop element; the
      // properties wait in pending until then.
      const int status = status_number(status_text);
      for (DavProperty& p : pending) {
        for (std::string& h : p.hrefs) h = std::string(trimmed(h));
        if (status >= 200 && status < 300) response.found.push_back(std::move(p));
        else response.missing.push_back(std::move(p.name));
      }
      pending.clear();
    } else if (in_response && depth == 2) {
      // The handler gets a reference to an object that the next response overwrites, so it must
      // copy what it wants to keep.
      on_response(response);
    }
    // Popped before capture is chosen, so a length of 5 below means that the parent is the
    // property itself: its text goes on after a child has closed.
    path.pop_back();
    // Text after an element inside a property is the property's own again.
    capture = in_property() && path.size() == 5 ? &pending.back().text : nullptr;
  }

  static void on_start(void* self, const xmlChar* local, const xmlChar*, const xmlChar* uri, int, const xmlChar**, int,
                       int, const xmlChar**) {
    auto* impl = static_cast<Impl*>(self);
    // Once the handler has thrown, later events are ignored. The prefix is not used: names are
    // compared by namespace URI.
    if (!impl->failure) impl->start(c(local), c(uri));
  }
  static void on_end(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->failure) return;
    try {
      impl->end();
    } catch (...) {
      // An exception must not unwind through libxml2's C frames, so it is kept here and parse()
      // throws it again once xmlParseChunk has returned.
      impl->failure = std::current_exception();
      xmlStopParser(impl->context);
    }
  }
  static void on_text(void* self, const xmlChar* text, int length) {
    auto* impl = static_cast<Impl*>(self);
    // The text has a length and no terminating zero, and one run of text may come in several
    // calls, hence the append.
    if (impl->capture != nullptr) impl->capture->append(c(text), static_cast<std::size_t>(length));
  }

  [[noreturn]] void fail_xml() const {
    const xmlError* e = xmlCtxtGetLastError(context);
    std::string why = e != nullptr && e->message != nullptr ? std::string(e->message) : std::string("cut short");
    while (!why.empty() && why.back() == '\n') why.pop_back();
    // The parser's message may quote the server's text, so it is made printable first.
    throw BadAnswer("the server's answer is not well-formed XML (" + exchange::printable(why) + ")");
  }

  void parse(const char* data, int size, bool last) {
    int code = xmlParseChunk(context, data, size, last ? 1 : 0);
    // Goes first: a stopped parser may also look like broken XML, and fail_xml() would then hide
    // the handler's own exception.
    if (failure) std::rethrow_exception(failure);
    if (code != 0 || context->wellFormed == 0) fail_xml();
  }
};

MultistatusParser::MultistatusParser(std::function<void(const DavResponse&)> on_response) : impl_(std::make_unique<Impl>()) {
  Impl& p = *impl_;
  p.on_response = std::move(on_response);
  // Without this mark libxml2 does not use the namespace-aware callbacks set below.
  p.sax.initialized = XML_SAX2_MAGIC;
  p.sax.startElementNs = &Impl::on_start;
  p.sax.endElementNs = &Impl::on_end;
  p.sax.characters = &Impl::on_text;
  p.sax.cdataBlock = &Impl::on_text;
  p.sax.serror = &quiet;
  // The Impl is handed over as user data and comes back as `self` in each callback; it lives on
  // the heap, so its address stays the same.
  p.context = xmlCreatePushParserCtxt(&p.sax, &p, nullptr, 0, nullptr);
  if (p.context == nullptr) throw SyncFailure("libxml2 cannot start reading an answer");
  xmlCtxtUseOptions(p.context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

MultistatusParser::~MultistatusParser() {
  if (impl_->context != nullptr) xmlFreeParserCtxt(impl_->context);
}

void MultistatusParser::feed(std::string_view piece) {
  // xmlParseChunk takes its size as an int, so larger pieces are cut: 2.5 MiB goes in as 1, 1 and
  // 0.5 MiB.
  constexpr std::size_t kMost = 1 << 20;
  while (!piece.empty()) {
    std::string_view part = piece.substr(0, kMost);
    impl_->parse(part.data(), static_cast<int>(part.size()), false);
    piece.remove_prefix(part.size());
  }
}

void MultistatusParser::finish() {
  // An empty last chunk tells libxml2 that the text is over, which turns elements still open into
  // an error.
  impl_->parse(nullptr, 0, true);
  if (!impl_->is_multistatus) throw BadAnswer("the server's answer is no DAV:multistatus");
}

std::string MultistatusParser::sync_token() const {
  // The token may stand after the responses, so it is complete only after finish(). One captured
  // under another root is not given out.
  return impl_->is_multistatus ? std::string(trimmed(impl_->token)) : std::string();
}

}  // namespace cardsync
