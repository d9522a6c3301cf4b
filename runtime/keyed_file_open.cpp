// Bringing a keyed file into use, on whichever engine stores it: opening it for shared use,
// creating it, rebuilding its key, closing it, and the reporting every operation shares.
#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"
#include "store/open_ahead.h"
#include "store/store_choice.h"

namespace runtime {

namespace {
constexpr const char* kDoesNotFit = "RECORD DECLARATION DOES NOT FIT THE RECORD BUFFER";
}  // namespace

KeyedFile::Impl::Impl(Runtime& r, std::string p, FileDeclaration d, std::span<char> rec)
    : rt(r), path(std::move(p)), decl(std::move(d)), layout(decl), record(rec), store(make_card_store(path, decl)) {}

bool KeyedFile::Impl::declaration_fits() const {
  if (decl.key_field < 0 || decl.key_field >= static_cast<int>(decl.fields.size())) return false;
  return std::all_of(decl.fields.begin(), decl.fields.end(), [this](const FieldDeclaration& f) {
    return f.offset >= 0 && f.width >= 0 && f.offset + f.width <= static_cast<int>(record.size());
  });
}

bool KeyedFile::Impl::fail(int code, std::string text) {
  assert(holds_current_card());
  rt.set_error(code, std::move(text));
  return false;
}

bool KeyedFile::Impl::check(const Status& s) {
  if (s.ok()) {
    trouble.clear();
    return true;
  }
  trouble = s.text.empty() ? std::string(error_message(s.code)) : s.text;
  return fail(s);
}

bool KeyedFile::Impl::succeed() {
  assert(holds_current_card());
  rt.clear_error();
  return true;
}

bool KeyedFile::Impl::open_store(bool for_rebuild) {
  if (!declaration_fits()) return fail(error::kFileMismatch, kDoesNotFit);
  forget_position();
  if (!for_rebuild) {
    if (std::unique_ptr<CardStore> opened = take_opened_ahead(path, decl)) {
      store = std::move(opened);
      return succeed();
    }
  }
  return check(store->open(for_rebuild)) && succeed();
}

void KeyedFile::Impl::forget_position() {
  pos = Position{};
  eof.reset();
  bof.reset();
  current = 0;
  hold_pending = false;
  holding = false;
  trouble.clear();
}

KeyedFile::KeyedFile(Runtime& rt, std::string path, FileDeclaration declaration, std::span<char> record)
    : impl_(std::make_unique<Impl>(rt, std::move(path), std::move(declaration), record)) {}

KeyedFile::~KeyedFile() {
  if (is_open()) close();
}

bool KeyedFile::is_open() const { return impl_->store->is_open(); }

bool KeyedFile::read_only() const { return impl_->store->read_only(); }

const FileDeclaration& KeyedFile::declaration() const { return impl_->decl; }

std::string KeyedFile::name() const { return impl_->store->name(); }

bool KeyedFile::stored_at(const std::string& path) const { return impl_->store->stored_at(path); }

const std::string& KeyedFile::trouble() const { return impl_->trouble; }

void KeyedFile::open_shared() {
  if (is_open()) {
    impl_->fail(error::kFileAlreadyOpen);
    return;
  }
  impl_->open_store(false);
}

bool KeyedFile::opens_at_once_within(std::chrono::milliseconds wait) const {
  return !is_open() && impl_->declaration_fits() && store::opened_ahead_within(impl_->path, impl_->decl, wait);
}

void KeyedFile::create() {
  Impl& f = *impl_;
  if (is_open()) {
    f.fail(error::kFileAlreadyOpen);
    return;
  }
  if (!f.declaration_fits()) {
    f.fail(error::kFileMismatch, kDoesNotFit);
    return;
  }
  if (f.check(f.store->create())) f.succeed();
}

void KeyedFile::close() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.succeed();
    return;
  }
  Status s;
  if (f.holding) {
    WriteTransaction tx(*f.store);
    s = tx.begun();
    if (s.ok()) s = f.store->drop_holds();
    if (s.ok()) s = tx.commit();
  }
  f.end_reads();
  f.store->close();
  f.forget_position();
  if (f.check(s)) f.succeed();
}

void KeyedFile::build_keys() {
  Impl& f = *impl_;
  if (is_open()) {
    f.fail(error::kFileAlreadyOpen);
    return;
  }
  if (!f.open_store(true)) return;
  Status s;
  {
    WriteTransaction tx(*f.store);
    s = tx.begun();
    if (s.ok()) s = f.store->rebuild_key();
    if (s.ok()) s = tx.commit();
  }
  f.store->close();
  if (f.check(s)) f.succeed();
}

}  // namespace runtime
