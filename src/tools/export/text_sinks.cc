// The JSON Lines and CSV sinks.
#include "tools/common/row_sink.h"

namespace dbv::tools {

// Compact, with non-ASCII text kept as it is; bytes that are not UTF-8 become the replacement
// character, where the strict handler would throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::vector<std::string> column_names(const std::vector<Column>& columns) {
  std::vector<std::string> names;
  for (const Column& c : columns) names.push_back(c.name);
  return names;
}

namespace {

// A sink that writes its rows as text to a stream, which must take them all.
class StreamSink : public RowSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  bool finish(std::string* error) override {
    out_.flush();
    // A stream's error state lasts, so one look after the flush also covers the earlier writes.
    if (out_) return true;
    *error = kOutputNotWritten;
    return false;
  }

 protected:
  std::ostream& out_;
};

class JsonLines : public StreamSink {
 public:
  explicit JsonLines(std::ostream& out) : StreamSink(out) {}
  // The JSON dump escapes line breaks inside strings, so a row stays on one line.
  void write(const Json& row) override { out_ << json_text(row) << '\n'; }
};

std::string csv_cell(const std::string& text) {
  // Cells without a separator, quote or line break go out bare; a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

class Csv : public StreamSink {
 public:
  Csv(std::ostream& out, std::vector<std::string> columns) : StreamSink(out), columns_(std::move(columns)) {
    for (std::size_t i = 0; i < columns_.size(); ++i) out_ << (i ? "," : "") << csv_cell(columns_[i]);
    out_ << "\r\n";
  }
  void write(const Json& row) override {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i != 0) out_ << ',';
      auto it = row.find(columns_[i]);
      // A missing or null value leaves an empty cell. The comma is already out, so later cells
      // keep their columns: a, null, c gives a,,c.
      if (it == row.end() || it->is_null()) continue;
      out_ << csv_cell(it->is_string() ? it->get<std::string>() : json_text(*it));
    }
    out_ << "\r\n";
  }

 private:
  std::vector<std::string> columns_;
};

}  // namespace

std::unique_ptr<RowSink> jsonl_sink(std::ostream& out) { return std::make_unique<JsonLines>(out); }

std::unique_ptr<RowSink> csv_sink(std::ostream& out, std::vector<std::string> columns) {
  return std::make_unique<Csv>(out, std::move(columns));
}

}  // namespace dbv::tools
