// Request bodies through xmlTextWriter into a memory buffer. The DAV: namespace is the default one;
// CardDAV names carry the prefix "card".
#include "sync/dav_requests.h"

#include <libxml/xmlwriter.h>

#include <memory>

#include "sync/sync_failure.h"

namespace cardsync {

namespace {

// Builds each request body as a string in one pass: a writer object opens the root with both
// namespaces, adds the children in the order they are called, and hands over the text at the end.
// Every start needs its own end, since elements nest by call order. Failure to set up libxml2 ends
// in a SyncFailure.
const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

class Writer {
 public:
  Writer() : buffer_(xmlBufferCreate()), writer_(buffer_ != nullptr ? xmlNewTextWriterMemory(buffer_, 0) : nullptr) {
    if (writer_ == nullptr) throw SyncFailure("libxml2 cannot write a request");
    xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr);
  }
  ~Writer() {
    // The writer still refers to the buffer, so it is freed first.
    if (writer_ != nullptr) xmlFreeTextWriter(writer_);
    if (buffer_ != nullptr) xmlBufferFree(buffer_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The root element declares both namespaces.
  void root(const char* local, std::string_view ns) {
    // The namespace attributes must follow the start tag at once, before any child or text closes
    // it.
    start(XmlName{ns, local});
    xmlTextWriterWriteAttribute(writer_, x("xmlns"), x("DAV:"));
    xmlTextWriterWriteAttribute(writer_, x("xmlns:card"), x("urn:ietf:params:xml:ns:carddav"));
  }
  void start(XmlName name) {
    // Any namespace but CardDAV's is written without a prefix and so reads as DAV:, the default
    // one set on the root.
    const std::string qualified = (name.ns == kCardDav ? "card:" : "") + std::string(name.local);
    xmlTextWriterStartElement(writer_, x(qualified.c_str()));
  }
  void end() { xmlTextWriterEndElement(writer_); }
  void empty(XmlName name) {
    start(name);
    end();
  }
  void element(XmlName name, const std::string& text) {
    start(name);
    xmlTextWriterWriteString(writer_, x(text.c_str()));
    end();
  }
  void properties(const std::vector<XmlName>& names) {
    start({kDav, "prop"});
    for (const XmlName& n : names) empty(n);
    end();
  }
  std::string finish() {
    xmlTextWriterEndDocument(writer_);
    // Text may still wait in the writer, so it is flushed before the buffer is read. The result is
    // a copy because the buffer dies with this object.
    xmlTextWriterFlush(writer_);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)), xmlBufferLength(buffer_));
  }

 private:
  // Must stay declared before writer_: members are initialised in this order, and writer_ is made
  // over this buffer.
  xmlBufferPtr buffer_;
  xmlTextWriterPtr writer_;
};

}  // namespace

std::string propfind_body(const std::vector<XmlName>& properties) {
  Writer w;
  w.root("propfind", kDav);
  w.properties(properties);
  w.end();
  return w.finish();
}

std::string sync_collection_body(const std::string& token, const std::vector<XmlName>& properties) {
  Writer w;
  w.root("sync-collection", kDav);
  w.element({kDav, "sync-token"}, token);
  // Level 1 asks for the direct members of the address book only.
  w.element({kDav, "sync-level"}, "1");
  w.properties(properties);
  w.end();
  return w.finish();
}

std::string multiget_body(const std::vector<std::string>& hrefs, const std::vector<XmlName>& properties) {
  Writer w;
  w.root("addressbook-multiget", kCardDav);
  w.properties(properties);
  for (const std::string& h : hrefs) w.element({kDav, "href"}, h);
  w.end();
  return w.finish();
}

std::string make_address_book_body(const std::string& display_name) {
  Writer w;
  w.root("mkcol", kDav);
  w.start({kDav, "set"});
  w.start({kDav, "prop"});
  w.start(kResourceType);
  w.empty(kCollection);
  w.empty(kAddressbook);
  // Closes the resource type, so the display name becomes its sibling inside prop. The three ends
  // further down close prop, set and the root.
  w.end();
  w.element(kDisplayName, display_name);
  w.end();
  w.end();
  w.end();
  return w.finish();
}

}  // namespace cardsync
