#include "records/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include "common/cpus.hpp"
#include "common/format.hpp"

namespace corvanthe::json {

namespace {
// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 128;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The power of ten of the first significant digit of a JSON number that has one (0 for
// "1.5", -3 for "0.001", 2 for "1e2"). Exponents too long to hold are clamped; the answer
// only needs to say on which side of 1 the value lies.
long long decimal_order(std::string_view token) {
  if (!token.empty() && token.front() == '-') token.remove_prefix(1);
  const std::size_t e_at = token.find_first_of("eE");
  const std::string_view mantissa = token.substr(0, e_at);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  long long order = 0;
  if (const std::size_t first = mantissa.find_first_not_of("0."); first != std::string_view::npos) {
    order = first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
  }
  if (e_at == std::string_view::npos) return order;
  std::string_view exponent = token.substr(e_at + 1);
  const bool minus = !exponent.empty() && exponent.front() == '-';
  if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
  constexpr long long kClamp = 1'000'000'000'000LL;
  long long value = 0;
  for (char c : exponent) value = std::min(kClamp, value * 10 + (c - '0'));
  return order + (minus ? -value : value);
}
}  // namespace

void throw_read_error(std::string message) { throw ReadError{std::move(message)}; }

std::string format_float(double value, FloatForm form) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value > 0 ? "inf" : "-inf");
  if (form == FloatForm::Shortest && value != 0 && (std::fabs(value) < 1e-5 || std::fabs(value) >= 1e16)) {
    // The shortest digits with an exponent, without "+" or leading zeros in it: 1e-7, 1.5e16.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const auto e_at = sci.find('e');
    std::string out(sci.substr(0, e_at));
    std::string_view exponent = sci.substr(e_at + 1);
    out += 'e';
    if (exponent.front() == '-') out += '-';
    if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
    return out;
  }
  // The shortest digits that read back the same value, written out positionally.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
  }
  return out;
}

double shortest_double(float value) {
  if (!std::isfinite(value)) return value;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  double out = value;
  std::from_chars(buf, end, out);
  return out;
}

std::string describe(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned: return format("integer `{}`", number.u);
    case Number::Kind::Negative: return format("integer `{}`", number.i);
    case Number::Kind::Float: return format("floating point `{}`", format_float(number.d));
  }
  return {};
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: return format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "bytes";
  }
}

// ---- reading ---------------------------------------------------------------------------

int TextReader::peek() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) bump();
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

void TextReader::bump() {
  if (pos_ >= text_.size()) return;
  if (text_[pos_] == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  ++pos_;
}

std::string TextReader::position_suffix() const { return format(" at line {} column {}", line_, column_); }

void TextReader::eof_error(const char* what) { throw_read_error(std::string("EOF while parsing ") + what); }

void TextReader::enter() {
  if (++depth_ > kMaxDepth) throw_read_error("recursion limit exceeded");
}

unsigned TextReader::read_hex4() {
  unsigned value = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) eof_error("a string");
    char c = text_[pos_];
    bump();
    value <<= 4;
    if (c >= '0' && c <= '9') value |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
    else throw_read_error("invalid escape");
  }
  return value;
}

void TextReader::append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::string TextReader::read_string() {
  if (peek() != '"') throw_read_error("expected value");
  bump();
  std::string out;
  while (true) {
    // Copy a run of plain bytes at once.
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    column_ += pos_ - start;
    out.append(text_.substr(start, pos_ - start));
    if (pos_ >= text_.size()) eof_error("a string");
    char c = text_[pos_];
    bump();
    if (c == '"') return out;
    if (c != '\\') throw_read_error("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ >= text_.size()) eof_error("a string");
    char e = text_[pos_];
    bump();
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = read_hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) throw_read_error("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            if (pos_ >= text_.size()) eof_error("a string");
            throw_read_error("unexpected end of hex escape");
          }
          bump();
          bump();
          unsigned low = read_hex4();
          if (low < 0xDC00 || low > 0xDFFF) throw_read_error("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: throw_read_error("invalid escape");
    }
  }
}

Number TextReader::read_number() {
  int c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) throw_read_error("expected value");
  std::size_t start = pos_;
  bool negative = c == '-';
  if (negative) bump();
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit()) {
    if (pos_ >= text_.size()) eof_error("a value");
    throw_read_error("invalid number");
  }
  if (text_[pos_] == '0') {
    bump();
    if (digit()) throw_read_error("invalid number");
  } else {
    while (digit()) bump();
  }
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    bump();
    if (!digit()) {
      if (pos_ >= text_.size()) eof_error("a value");
      throw_read_error("invalid number");
    }
    while (digit()) bump();
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    bump();
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) bump();
    if (!digit()) {
      if (pos_ >= text_.size()) eof_error("a value");
      throw_read_error("invalid number");
    }
    while (digit()) bump();
  }
  std::string_view token = text_.substr(start, pos_ - start);
  Number n;
  if (!is_float) {
    if (negative) {
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), n.i);
      if (ec == std::errc()) {
        n.kind = n.i == 0 ? Number::Kind::Unsigned : Number::Kind::Negative;
        return n;
      }
    } else {
      auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), n.u);
      if (ec == std::errc()) return n;
    }
  }
  // A fraction, an exponent, or an integer too large for 64 bits reads as a double.
  n.kind = Number::Kind::Float;
  auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), n.d);
  if (ec == std::errc::result_out_of_range) {
    // A value too small to represent reads as zero; one too large is refused. Which of
    // the two it is depends on the value, not on the exponent's sign: "1" with 400
    // zeros and "e-10" is too large, "0." with 400 zeros and "1" too small.
    if (decimal_order(token) < 0) {
      n.d = negative ? -0.0 : 0.0;
      return n;
    }
    throw_read_error("number out of range");
  }
  if (ec != std::errc() || !std::isfinite(n.d)) throw_read_error("number out of range");
  return n;
}

void TextReader::read_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) eof_error("a value");
    if (text_[pos_] != expected) throw_read_error("expected ident");
    bump();
  }
}

std::string TextReader::describe_next() {
  int c = peek();
  switch (c) {
    case -1: eof_error("a value");
    case '"': return describe_string(read_string());
    case 't': read_literal("true"); return "boolean `true`";
    case 'f': read_literal("false"); return "boolean `false`";
    case 'n': read_literal("null"); return "null";
    case '[': bump(); return "sequence";
    case '{': bump(); return "map";
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return describe(read_number());
      bump();
      throw_read_error("expected value");
  }
}

bool TextReader::first_in_array() {
  enter();
  int c = peek();
  if (c == -1) eof_error("a list");
  if (c == ']') {
    bump();
    leave();
    return false;
  }
  return true;
}

bool TextReader::next_in_array() {
  int c = peek();
  if (c == ',') {
    bump();
    int n = peek();
    if (n == ']') throw_read_error("trailing comma");
    if (n == -1) eof_error("a value");
    return true;
  }
  if (c == ']') {
    bump();
    leave();
    return false;
  }
  if (c == -1) eof_error("a list");
  throw_read_error("expected `,` or `]`");
}

bool TextReader::first_in_object() {
  enter();
  int c = peek();
  if (c == -1) eof_error("an object");
  if (c == '}') {
    bump();
    leave();
    return false;
  }
  return true;
}

bool TextReader::next_in_object() {
  int c = peek();
  if (c == ',') {
    bump();
    int n = peek();
    if (n == '}') throw_read_error("trailing comma");
    if (n == -1) eof_error("a value");
    return true;
  }
  if (c == '}') {
    bump();
    leave();
    return false;
  }
  if (c == -1) eof_error("an object");
  throw_read_error("expected `,` or `}`");
}

std::string TextReader::read_key() {
  int c = peek();
  if (c == -1) eof_error("an object");
  if (c != '"') throw_read_error("key must be a string");
  return read_string();
}

void TextReader::expect_colon() {
  int c = peek();
  if (c == -1) eof_error("an object");
  if (c != ':') throw_read_error("expected `:`");
  bump();
}

void TextReader::skip_value() {
  int c = peek();
  switch (c) {
    case -1: eof_error("a value");
    case '"': read_string(); return;
    case 't': read_literal("true"); return;
    case 'f': read_literal("false"); return;
    case 'n': read_literal("null"); return;
    case '[':
      bump();
      if (first_in_array()) {
        do skip_value();
        while (next_in_array());
      }
      return;
    case '{':
      bump();
      if (first_in_object()) {
        do {
          read_key();
          expect_colon();
          skip_value();
        } while (next_in_object());
      }
      return;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        read_number();
        return;
      }
      bump();
      throw_read_error("expected value");
  }
}

Json TextReader::read_any() {
  int c = peek();
  switch (c) {
    case -1: eof_error("a value");
    case '"': return Json(read_string());
    case 't': read_literal("true"); return Json(true);
    case 'f': read_literal("false"); return Json(false);
    case 'n': read_literal("null"); return Json(nullptr);
    case '[': {
      bump();
      Json out = Json::array();
      if (first_in_array()) {
        do out.push_back(read_any());
        while (next_in_array());
      }
      return out;
    }
    case '{': {
      bump();
      Json out = Json::object();
      if (first_in_object()) {
        do {
          std::string key = read_key();
          expect_colon();
          out[key] = read_any();
        } while (next_in_object());
      }
      return out;
    }
    default: {
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n = read_number();
        switch (n.kind) {
          case Number::Kind::Unsigned: return Json(n.u);
          case Number::Kind::Negative: return Json(n.i);
          case Number::Kind::Float: return Json(n.d);
        }
      }
      bump();
      throw_read_error("expected value");
    }
  }
}

void TextReader::expect_end() {
  if (peek() != -1) {
    bump();
    throw_read_error("trailing characters");
  }
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0, n = text.size();
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// ---- writing ---------------------------------------------------------------------------

void escape_string(std::string& out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(value.substr(start));
  out += '"';
}

void TextWriter::newline() {
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (stack_.back() == '1') out_ += ',';
  stack_.back() = '1';
  if (pretty_) newline();
}

void TextWriter::begin_object() {
  before_value();
  out_ += '{';
  stack_ += '0';
}

void TextWriter::end_object() {
  bool any = stack_.back() == '1';
  stack_.pop_back();
  if (pretty_ && any) newline();
  out_ += '}';
}

void TextWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_ += '0';
}

void TextWriter::end_array() {
  bool any = stack_.back() == '1';
  stack_.pop_back();
  if (pretty_ && any) newline();
  out_ += ']';
}

void TextWriter::key(std::string_view name) {
  before_value();
  escape_string(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void TextWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void TextWriter::signed_integer(std::int64_t value) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void TextWriter::floating(double value) {
  before_value();
  // JSON has no NaN or infinity; they are written as null.
  out_ += std::isfinite(value) ? format_float(value, float_form_) : "null";
}

void TextWriter::string(std::string_view value) {
  before_value();
  escape_string(out_, value);
}

void TextWriter::any(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: null(); break;
    case Json::value_t::boolean: boolean(value.get<bool>()); break;
    case Json::value_t::number_unsigned: unsigned_integer(value.get<std::uint64_t>()); break;
    case Json::value_t::number_integer: signed_integer(value.get<std::int64_t>()); break;
    case Json::value_t::number_float: floating(value.get<double>()); break;
    case Json::value_t::string: string(value.get_ref<const std::string&>()); break;
    case Json::value_t::array:
      begin_array();
      for (const auto& element : value) any(element);
      end_array();
      break;
    case Json::value_t::object:
      begin_object();
      for (const auto& [k, v] : value.items()) {
        key(k);
        any(v);
      }
      end_object();
      break;
    default: null();
  }
}

void ValueWriter::put(Json value) {
  if (stack_.empty()) {
    root_ = std::move(value);
    return;
  }
  Json& top = *stack_.back();
  if (top.is_array()) {
    top.push_back(std::move(value));
  } else {
    top[pending_key_] = std::move(value);
  }
}

void ValueWriter::begin_object() {
  put(Json::object());
  Json& top = stack_.empty() ? root_ : (stack_.back()->is_array() ? stack_.back()->back() : (*stack_.back())[pending_key_]);
  stack_.push_back(&top);
}

void ValueWriter::end_object() { stack_.pop_back(); }

void ValueWriter::begin_array() {
  put(Json::array());
  Json& top = stack_.empty() ? root_ : (stack_.back()->is_array() ? stack_.back()->back() : (*stack_.back())[pending_key_]);
  stack_.push_back(&top);
}

void ValueWriter::end_array() { stack_.pop_back(); }

void ValueWriter::key(std::string_view name) { pending_key_ = std::string(name); }

void for_each_side_by_side(std::size_t count, const std::function<void(std::size_t)>& job, std::size_t most_threads) {
  // Each thread takes the next index until none is left, so that long and short jobs even out.
  const std::size_t threads =
      std::min<std::size_t>({count, most_threads, std::size_t{usable_cpu_count()}});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

}  // namespace corvanthe::json
