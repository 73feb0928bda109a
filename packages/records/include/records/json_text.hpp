#pragma once
// A pull reader over JSON text that tracks line and column, and a writer that produces
// compact or two-space pretty text. The record readers and writers are built on these.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace corvanthe::json {

// Thrown inside the readers and caught at the top of a read, which turns it into a
// failure message. Reading stops at the first one.
struct ReadError {
  std::string message;
};

[[noreturn]] void throw_read_error(std::string message);

// A JSON number as written: an integer kept exactly when it fits, otherwise a double.
struct Number {
  enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
};

// The words used in messages for a JSON value: "integer `5`", "string \"x\"", "map", ...
std::string describe(const Number& number);
std::string describe_string(std::string_view text);
std::string describe(const Json& value);
// How a double is written: positionally at any size (the default), or positionally only
// for magnitudes from 1e-5 up to 1e16 and with an exponent outside ("1e-7", "1.5e16").
enum class FloatForm { Positional, Shortest };
std::string format_float(double value, FloatForm form = FloatForm::Positional);

// The double nearest to the shortest decimal text that reads back as `value`.
double shortest_double(float value);

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space and answers the next byte without taking it; -1 at the end.
  int peek();
  // Takes the byte that `peek` answered.
  void bump();
  bool at_end() { return peek() < 0; }

  // Each of these expects the value to start at the next non-blank byte.
  std::string read_string();
  Number read_number();
  void read_literal(std::string_view word);  // "true", "false", "null"
  void skip_value();
  Json read_any();

  // Reads the value ahead for a wrong-type message: scalars whole, containers only
  // their opening bracket (the read fails there anyway).
  std::string describe_next();

  // After a top-level value: only white space may follow.
  void expect_end();

  // For containers: after an element or member, answers true when another follows and
  // false at the closing bracket (taken). Fails on anything else.
  bool next_in_array();
  bool next_in_object();
  // After the opening bracket: answers false (and takes the bracket) for an empty container.
  bool first_in_array();
  bool first_in_object();
  // Reads the key of a member, then `expect_colon` the separator after it.
  std::string read_key();
  void expect_colon();

  std::string position_suffix() const;

 private:
  [[noreturn]] void eof_error(const char* what);
  unsigned read_hex4();
  void append_utf8(std::string& out, unsigned cp);
  void enter();
  void leave() { --depth_; }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  int depth_ = 0;
};

// Writes JSON text: compact (no white space) or pretty (two-space indent, ": ").
class TextWriter {
 public:
  explicit TextWriter(bool pretty, FloatForm float_form = FloatForm::Positional)
      : pretty_(pretty), float_form_(float_form) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void null();
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void floating(double value);
  void string(std::string_view value);
  void any(const Json& value);

  // A value written already, compact and in this writer's float form (by another writer).
  void written(std::string_view text) {
    before_value();
    out_.append(text);
  }
  // Room for `more` bytes beyond what is written.
  void reserve_more(std::size_t more) { out_.reserve(out_.size() + more); }
  bool pretty() const { return pretty_; }
  FloatForm float_form() const { return float_form_; }

  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();

  bool pretty_;
  FloatForm float_form_;
  std::string out_;
  // Per open container: whether anything was written in it yet.
  std::string stack_;
  bool after_key_ = false;
};

// Builds a parsed value with the same keys and order as the text writer would write.
class ValueWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void null() { put(Json(nullptr)); }
  void boolean(bool value) { put(Json(value)); }
  void unsigned_integer(std::uint64_t value) { put(Json(value)); }
  void signed_integer(std::int64_t value) { put(Json(value)); }
  void floating(double value) { put(Json(value)); }
  void string(std::string_view value) { put(Json(std::string(value))); }
  void any(const Json& value) { put(value); }

  Json take() { return std::move(root_); }

 private:
  void put(Json value);

  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
};

void escape_string(std::string& out, std::string_view value);

// Runs `job` for each of 0 .. count - 1 on up to `most_threads` threads at once (this one among
// them, and no more than the processors), each taking the next index; back when every call
// has returned.
void for_each_side_by_side(std::size_t count, const std::function<void(std::size_t)>& job,
                           std::size_t most_threads = 8);
bool valid_utf8(std::string_view text);

}  // namespace corvanthe::json
