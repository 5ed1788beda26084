// The code page option of `dbv run` and `dbv shell`: string literals typed in
// UTF-8 become the DOS code page's bytes before the store sees them, and what
// `?` prints goes back to UTF-8.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "script/interpreter.h"
#include "tools/common/codepage.h"

namespace dbv::cli {

// Passes everything written to it on to `target` as UTF-8. A byte the code
// page leaves undefined passes as it is.
class Utf8Output : public std::streambuf {
 public:
  Utf8Output(std::ostream& target, const tools::Transcoder& codepage) : target_(target), codepage_(codepage) {}
  ~Utf8Output() override { sync(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // A single-byte code page can be cut anywhere, so output goes on in pieces.
  static constexpr std::size_t kChunk = 4096;
  std::ostream& target_;
  const tools::Transcoder& codepage_;
  std::string pending_;
};

// What a command needs for --codepage CP: the transcoder, the literal encoder
// for the interpreter and the output stream. With "none" (the default) the
// output is `out` itself and literals keep their bytes.
class CodepageOption {
 public:
  // Null, with a message on `err`, when CP is unknown.
  static std::unique_ptr<CodepageOption> open(const std::string& name, std::ostream& out, std::ostream& err);
  // Sets the literal encoder of `options`.
  void configure(script::Options& options) const;
  std::ostream& out() { return stream_ ? *stream_ : out_; }

 private:
  explicit CodepageOption(std::ostream& out) : out_(out) {}
  std::ostream& out_;
  std::unique_ptr<tools::Transcoder> codepage_;
  std::unique_ptr<Utf8Output> buffer_;
  std::unique_ptr<std::ostream> stream_;
};

}  // namespace dbv::cli
