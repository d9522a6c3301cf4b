// Reading a WebDAV Multi-Status answer (RFC 4918 section 13) as it arrives: libxml2's push parser
// with SAX2 callbacks, namespaces resolved, hands over each DAV:response as soon as it is complete,
// so an answer listing ten thousand cards never lies whole in memory. It reads the members' hrefs
// and statuses, the properties each propstat found or missed, and the answer's own sync token
// (RFC 6578). It loads no DTD and no external entity, and never throws from inside libxml2.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/dav_names.h"
#include "sync/sync_failure.h"

namespace cardsync {

struct ParsedName {
  std::string ns, local;
  bool is(XmlName n) const { return ns == n.ns && local == n.local; }
};

struct DavProperty {
  ParsedName name;
  std::string text;                // its own text, as sent
  std::vector<std::string> hrefs;  // the DAV:href elements inside it, trimmed
  std::vector<ParsedName> inside;  // every element below it
  bool holds(XmlName n) const;
};

struct DavResponse {
  std::string href;                // the first DAV:href, trimmed
  int status = 0;                  // of the DAV:status of the response itself (a member gone: 404), or 0
  std::vector<DavProperty> found;  // properties of a 2xx propstat
  std::vector<ParsedName> missing; // properties of any other propstat
  const DavProperty* property(XmlName n) const;
  // The property's text without the white space around it; empty when not found.
  std::string text_of(XmlName n) const;
};

// The number of an HTTP status line ("HTTP/1.1 404 Not Found"); 0 when there is none.
int status_number(std::string_view line);

// An answer that is not a Multi-Status at all.
struct BadAnswer : SyncFailure {
  using SyncFailure::SyncFailure;
};

class MultistatusParser {
 public:
  explicit MultistatusParser(std::function<void(const DavResponse&)> on_response);
  ~MultistatusParser();
  MultistatusParser(const MultistatusParser&) = delete;
  MultistatusParser& operator=(const MultistatusParser&) = delete;

  // The answer piece by piece, then its end. Either throws BadAnswer when the text is not
  // well-formed XML or is no DAV:multistatus, and whatever the handler of a response throws.
  void feed(std::string_view piece);
  void finish();
  // The DAV:sync-token of the multistatus itself, trimmed; empty when it had none.
  std::string sync_token() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cardsync
