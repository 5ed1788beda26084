/*
 * Converts text between a code page and UTF-8 in both directions. Written bytes gather in pending_
 * until a chunk is full or a flush comes, then sync converts them and hands them to the target.
 * Literals go the other way, through the encoder that configure installs.
 */
#include "cli/codepage_stream.h"

#include <algorithm>
#include <cctype>

namespace dbv::cli {

Utf8Output::int_type Utf8Output::overflow(int_type c) {
  if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
  if (pending_.size() >= kChunk) sync();
  return traits_type::not_eof(c);
}

std::streamsize Utf8Output::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<std::size_t>(n));
  if (pending_.size() >= kChunk) sync();
  return n;
}

int Utf8Output::sync() {
  if (pending_.empty()) return target_.flush() ? 0 : -1;
  if (std::optional<std::string> text = codepage_.to_utf8(pending_)) {
    target_ << *text;
  } else {
    // When the buffer does not convert as a whole, its bytes are tried singly, so only those
    // without a mapping go out raw.
    for (char byte : pending_) {
      std::optional<std::string> one = codepage_.to_utf8(std::string_view(&byte, 1));
      target_ << (one ? *one : std::string(1, byte));
    }
  }
  pending_.clear();
  return target_.flush() ? 0 : -1;
}

std::unique_ptr<CodepageOption> CodepageOption::open(const std::string& name, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CodepageOption> option(new CodepageOption(out));
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only this test ignores case; the transcoder gets the name as written. With codepage_ still
  // null, configure does nothing.
  if (lower == "none") return option;
  std::string error;
  option->codepage_ = tools::Transcoder::open(name, &error);
  if (!option->codepage_) {
    err << "dbv: " << error << '\n';
    return nullptr;
  }
  option->buffer_ = std::make_unique<Utf8Output>(out, *option->codepage_);
  option->stream_ = std::make_unique<std::ostream>(option->buffer_.get());
  return option;
}

void CodepageOption::configure(script::Options& options) const {
  if (!codepage_) return;
  const tools::Transcoder* codepage = codepage_.get();
  // The lambda holds a bare pointer, so this object must outlive every use of
  // options.encode_literal.
  options.encode_literal = [codepage](std::string_view written) { return codepage->from_utf8(written); };
}

}  // namespace dbv::cli
