#pragma once
// Records and enumerations declared once; their JSON readers and writers follow.
//
// A record is a struct with
//   static constexpr std::string_view record_name = "Name";
//   static constexpr auto record_fields() { return std::make_tuple(json::required<&S::a>("a"), ...); }
// listing its fields in declared order. Defaults come from the members' initialisers.
//
// An enumeration provides, findable by argument-dependent lookup,
//   constexpr std::array<std::string_view, N> enum_texts(E) { ... }
// with the snake_case text of each variant in declared order.
//
// Reading accepts the object form and the array form of a record; the refusals use fixed
// words ("missing field `x`", "invalid type: null, expected a string", ...), with
// " at line L column C" added when the record was read from text.
#include <array>
#include <cstdint>
#include "common/format.hpp"
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "records/json_text.hpp"

namespace corvanthe::json {

// How a field is read when its key is absent from an object, or when an array ends before it.
enum class Kind {
  Required,   // object: "missing field"; array: "invalid length"
  Optional,   // object: left empty; array: the position must be present
  Defaulted,  // both: the member keeps its default
};

// When the writer leaves a field's key out.
enum class Omit { Never, IfNone, IfEmpty };

// What a JSON null for the field reads as: whatever the member's type makes of it (an
// error unless it is optional), or the type's empty value (empty text, 0, empty list).
enum class Null { Typed, Empty };

template <auto Member, Kind K, Omit O, Null Z = Null::Typed>
struct Field {
  std::string_view key;
};

template <auto M>
constexpr Field<M, Kind::Required, Omit::Never> required(std::string_view key) {
  return {key};
}
template <auto M>
constexpr Field<M, Kind::Optional, Omit::Never> optional(std::string_view key) {
  return {key};
}
template <auto M, Omit O = Omit::Never>
constexpr Field<M, Kind::Defaulted, O> defaulted(std::string_view key) {
  return {key};
}
// Absent, or null: the type's empty value.
template <auto M>
constexpr Field<M, Kind::Defaulted, Omit::Never, Null::Empty> defaulted_or_null(std::string_view key) {
  return {key};
}

template <class P>
struct member_type;
template <class C, class T>
struct member_type<T C::*> {
  using type = T;
};
template <auto M>
using member_t = typename member_type<decltype(M)>::type;

template <class T>
concept RecordType = requires {
  { T::record_name } -> std::convertible_to<std::string_view>;
  T::record_fields();
};

template <class T>
concept EnumType = std::is_enum_v<T> && requires(T value) { enum_texts(value); };

[[noreturn]] inline void invalid_type(const std::string& description, const std::string& expected) {
  throw_read_error(format("invalid type: {}, expected {}", description, expected));
}
[[noreturn]] inline void invalid_value(const std::string& description, const std::string& expected) {
  throw_read_error(format("invalid value: {}, expected {}", description, expected));
}
[[noreturn]] inline void invalid_length(std::size_t length, const std::string& expected) {
  throw_read_error(format("invalid length {}, expected {}", length, expected));
}

template <class T, class = void>
struct Codec;

// ---- scalars ---------------------------------------------------------------------------

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  static void read(TextReader& r, bool& out) {
    int c = r.peek();
    if (c == 't') {
      r.read_literal("true");
      out = true;
    } else if (c == 'f') {
      r.read_literal("false");
      out = false;
    } else {
      invalid_type(r.describe_next(), expecting());
    }
  }
  static void read(const Json& v, bool& out) {
    if (!v.is_boolean()) invalid_type(describe(v), expecting());
    out = v.get<bool>();
  }
  template <class W>
  static void write(W& w, bool value) {
    w.boolean(value);
  }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static std::string expecting() {
    return format("{}{}", std::is_signed_v<I> ? 'i' : 'u', sizeof(I) * 8);
  }
  static void check(const Number& n, I& out) {
    if (n.kind == Number::Kind::Float) invalid_type(describe(n), expecting());
    if (n.kind == Number::Kind::Unsigned) {
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) invalid_value(describe(n), expecting());
      out = static_cast<I>(n.u);
    } else {
      if constexpr (std::is_unsigned_v<I>) {
        invalid_value(describe(n), expecting());
      } else {
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) invalid_value(describe(n), expecting());
        out = static_cast<I>(n.i);
      }
    }
  }
  static void read(TextReader& r, I& out) {
    int c = r.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(r.describe_next(), expecting());
    check(r.read_number(), out);
  }
  static void read(const Json& v, I& out) {
    Number n;
    if (v.is_number_unsigned()) {
      n.u = v.get<std::uint64_t>();
    } else if (v.is_number_integer()) {
      n.i = v.get<std::int64_t>();
      n.kind = n.i < 0 ? Number::Kind::Negative : Number::Kind::Unsigned;
      if (n.i >= 0) n.u = static_cast<std::uint64_t>(n.i);
    } else if (v.is_number_float()) {
      n.kind = Number::Kind::Float;
      n.d = v.get<double>();
    } else {
      invalid_type(describe(v), expecting());
    }
    check(n, out);
  }
  template <class W>
  static void write(W& w, I value) {
    if constexpr (std::is_signed_v<I>) {
      w.signed_integer(value);
    } else {
      w.unsigned_integer(value);
    }
  }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static std::string expecting() { return sizeof(F) == 4 ? "f32" : "f64"; }
  static F from(const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned: return static_cast<F>(n.u);
      case Number::Kind::Negative: return static_cast<F>(n.i);
      default: return static_cast<F>(n.d);
    }
  }
  static void read(TextReader& r, F& out) {
    int c = r.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(r.describe_next(), expecting());
    out = from(r.read_number());
  }
  static void read(const Json& v, F& out) {
    if (!v.is_number()) invalid_type(describe(v), expecting());
    out = v.get<F>();
  }
  template <class W>
  static void write(W& w, F value) {
    if constexpr (std::is_same_v<F, float>) {
      // The double that the float's shortest text names, so that 0.1f is written "0.1"
      // (not the 0.10000000149011612 that the float itself is) and reads back the same.
      w.floating(shortest_double(value));
    } else {
      w.floating(value);
    }
  }
};

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void read(TextReader& r, std::string& out) {
    if (r.peek() != '"') invalid_type(r.describe_next(), expecting());
    out = r.read_string();
  }
  static void read(const Json& v, std::string& out) {
    if (!v.is_string()) invalid_type(describe(v), expecting());
    out = v.get_ref<const std::string&>();
  }
  template <class W>
  static void write(W& w, const std::string& value) {
    w.string(value);
  }
  static bool empty(const std::string& value) { return value.empty(); }
};

// Any JSON at all, kept as a parsed value.
template <>
struct Codec<Json> {
  static std::string expecting() { return "any valid JSON value"; }
  static void read(TextReader& r, Json& out) { out = r.read_any(); }
  static void read(const Json& v, Json& out) { out = v; }
  template <class W>
  static void write(W& w, const Json& value) {
    w.any(value);
  }
};

// ---- containers ------------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static std::string expecting() { return Codec<T>::expecting(); }
  static void read(TextReader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
      r.read_literal("null");
      out.reset();
      return;
    }
    T value{};
    Codec<T>::read(r, value);
    out = std::move(value);
  }
  static void read(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    T value{};
    Codec<T>::read(v, value);
    out = std::move(value);
  }
  template <class W>
  static void write(W& w, const std::optional<T>& value) {
    if (value) {
      Codec<T>::write(w, *value);
    } else {
      w.null();
    }
  }
  static bool none(const std::optional<T>& value) { return !value.has_value(); }
};

// Element types whose vectors are written to compact text on several threads, each element
// by a writer of its own (large records, many to a vector: a log's fights).
template <class T>
inline constexpr bool kWrittenSideBySide = false;

template <class T>
struct Codec<std::vector<T>> {
  static std::string expecting() { return "a sequence"; }
  static void read(TextReader& r, std::vector<T>& out) {
    if (r.peek() != '[') invalid_type(r.describe_next(), expecting());
    r.bump();
    out.clear();
    if (!r.first_in_array()) return;
    do {
      T value{};
      Codec<T>::read(r, value);
      out.push_back(std::move(value));
    } while (r.next_in_array());
  }
  static void read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) invalid_type(describe(v), expecting());
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
      T value{};
      Codec<T>::read(element, value);
      out.push_back(std::move(value));
    }
  }
  template <class W>
  static void write(W& w, const std::vector<T>& value) {
    if constexpr (kWrittenSideBySide<T> && std::is_same_v<W, TextWriter>) {
      if (!w.pretty() && value.size() > 1) {
        std::vector<std::string> texts(value.size());
        for_each_side_by_side(value.size(), [&](std::size_t i) {
          TextWriter own(false, w.float_form());
          Codec<T>::write(own, value[i]);
          texts[i] = own.take();
        });
        std::size_t total = texts.size() + 1;
        for (const std::string& text : texts) total += text.size();
        // And a little more, for what follows the vector in the writer's text.
        w.reserve_more(total + 4096);
        w.begin_array();
        for (std::string& text : texts) {
          w.written(text);
          std::string().swap(text);
        }
        w.end_array();
        return;
      }
    }
    w.begin_array();
    for (const auto& element : value) Codec<T>::write(w, element);
    w.end_array();
  }
  static bool empty(const std::vector<T>& value) { return value.empty(); }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static std::string expecting() { return "a map"; }
  static void read(TextReader& r, std::map<std::string, V>& out) {
    if (r.peek() != '{') invalid_type(r.describe_next(), expecting());
    r.bump();
    out.clear();
    if (!r.first_in_object()) return;
    do {
      std::string key = r.read_key();
      r.expect_colon();
      V value{};
      Codec<V>::read(r, value);
      out.insert_or_assign(std::move(key), std::move(value));
    } while (r.next_in_object());
  }
  static void read(const Json& v, std::map<std::string, V>& out) {
    if (!v.is_object()) invalid_type(describe(v), expecting());
    out.clear();
    for (const auto& [key, element] : v.items()) {
      V value{};
      Codec<V>::read(element, value);
      out.insert_or_assign(key, std::move(value));
    }
  }
  template <class W>
  static void write(W& w, const std::map<std::string, V>& value) {
    w.begin_object();
    for (const auto& [key, element] : value) {
      w.key(key);
      Codec<V>::write(w, element);
    }
    w.end_object();
  }
  static bool empty(const std::map<std::string, V>& value) { return value.empty(); }
};

// ---- enumerations ----------------------------------------------------------------------

template <EnumType E>
constexpr std::string_view enum_text(E value) {
  return enum_texts(value)[static_cast<std::size_t>(value)];
}

template <EnumType E>
std::optional<E> enum_from_text(std::string_view text) {
  const auto texts = enum_texts(E{});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <EnumType E>
std::string enum_variant_list() {
  std::string out = "one of ";
  bool first = true;
  for (auto text : enum_texts(E{})) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += text;
    out += '`';
  }
  return out;
}

template <EnumType E>
E enum_or_throw(const std::string& text) {
  auto value = enum_from_text<E>(text);
  if (!value) throw_read_error(format("unknown variant `{}`, expected {}", text, enum_variant_list<E>()));
  return *value;
}

template <EnumType E>
struct Codec<E> {
  static std::string expecting() { return "string or map"; }
  static void read(TextReader& r, E& out) {
    int c = r.peek();
    if (c == '"') {
      out = enum_or_throw<E>(r.read_string());
      return;
    }
    if (c != '{') {
      if (c >= 0) r.bump();
      throw_read_error("expected value");
    }
    // {"variant": null}; an object with no member or several is not a value here.
    r.bump();
    if (!r.first_in_object()) throw_read_error("expected value");
    out = enum_or_throw<E>(r.read_key());
    r.expect_colon();
    if (r.peek() != 'n') invalid_type(r.describe_next(), "unit variant");
    r.read_literal("null");
    if (r.next_in_object()) throw_read_error("expected value");
  }
  static void read(const Json& v, E& out) {
    if (v.is_string()) {
      out = enum_or_throw<E>(v.get_ref<const std::string&>());
      return;
    }
    if (!v.is_object()) invalid_type(describe(v), expecting());
    if (v.size() != 1) invalid_value("map", "map with a single key");
    auto it = v.items().begin();
    out = enum_or_throw<E>(it.key());
    if (!it.value().is_null()) invalid_type(describe(it.value()), "unit variant");
  }
  template <class W>
  static void write(W& w, E value) {
    w.string(enum_text(value));
  }
};

// ---- records ---------------------------------------------------------------------------

template <RecordType T>
struct Codec<T> {
  static constexpr auto fields = T::record_fields();
  static constexpr std::size_t N = std::tuple_size_v<decltype(fields)>;

  static std::string expecting() { return format("struct {}", T::record_name); }
  static std::string array_expecting() {
    return format("struct {} with {} element{}", T::record_name, N, N == 1 ? "" : "s");
  }

  template <std::size_t I>
  using field_at = std::tuple_element_t<I, std::remove_const_t<decltype(fields)>>;

  template <auto M, Kind K, Omit O, Null Z>
  static constexpr Kind kind_of(Field<M, K, O, Z>) {
    return K;
  }
  template <auto M, Kind K, Omit O, Null Z>
  static constexpr Omit omit_of(Field<M, K, O, Z>) {
    return O;
  }
  template <auto M, Kind K, Omit O, Null Z>
  static constexpr Null null_of(Field<M, K, O, Z>) {
    return Z;
  }
  template <auto M, Kind K, Omit O, Null Z>
  static auto& member(T& out, Field<M, K, O, Z>) {
    return out.*M;
  }
  template <auto M, Kind K, Omit O, Null Z>
  static const auto& member(const T& in, Field<M, K, O, Z>) {
    return in.*M;
  }

  // One field's value, from text or from a parsed value, with the field's null rule.
  template <class F, class M>
  static void read_field(TextReader& r, F f, M& m) {
    if constexpr (null_of(F{}) == Null::Empty) {
      if (r.peek() == 'n') {
        r.read_literal("null");
        m = M{};
        return;
      }
    }
    (void)f;
    Codec<M>::read(r, m);
  }
  template <class F, class M>
  static void read_field(const Json& v, F f, M& m) {
    if constexpr (null_of(F{}) == Null::Empty) {
      if (v.is_null()) {
        m = M{};
        return;
      }
    }
    (void)f;
    Codec<M>::read(v, m);
  }

  // Fields not met in an object, settled in declared order.
  template <std::size_t... I>
  static void settle_object(const std::array<bool, N>& seen, std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto f = std::get<I>(fields);
          if (!seen[I] && kind_of(f) == Kind::Required) {
            throw_read_error(format("missing field `{}`", f.key));
          }
        }(),
        ...);
  }

  // Reads member `key` into `out`; false when no field has that key.
  template <class Source, std::size_t... I>
  static bool read_member(Source& src, std::string_view key, T& out, std::array<bool, N>& seen, bool check_repeat,
                          std::index_sequence<I...>) {
    return ([&] {
      constexpr auto f = std::get<I>(fields);
      if (key != f.key) return false;
      if (check_repeat && seen[I]) throw_read_error(format("duplicate field `{}`", f.key));
      seen[I] = true;
      if constexpr (std::is_same_v<Source, TextReader>) src.expect_colon();
      read_field(src, f, member(out, f));
      return true;
    }() || ...);
  }

  // The first field at or after `from` that an array must hold; N when there is none.
  template <std::size_t... I>
  static void check_short(std::size_t from, std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto f = std::get<I>(fields);
          if (I >= from && kind_of(f) != Kind::Defaulted) {
            invalid_length(I, array_expecting());
          }
        }(),
        ...);
  }

  static void read(TextReader& r, T& out) {
    int c = r.peek();
    if (c == '{') {
      r.bump();
      std::array<bool, N> seen{};
      if (r.first_in_object()) {
        do {
          std::string key = r.read_key();
          if (!read_member(r, key, out, seen, true, std::make_index_sequence<N>{})) {
            r.expect_colon();
            r.skip_value();
          }
        } while (r.next_in_object());
      }
      settle_object(seen, std::make_index_sequence<N>{});
    } else if (c == '[') {
      r.bump();
      std::size_t count = 0;
      bool open = r.first_in_array();
      read_array_text(r, out, open, count, std::make_index_sequence<N>{});
      if (!open) {
        check_short(count, std::make_index_sequence<N>{});
      } else if (r.next_in_array()) {
        r.bump();
        throw_read_error("trailing characters");
      }
    } else {
      invalid_type(r.describe_next(), expecting());
    }
  }

  template <std::size_t... I>
  static void read_array_text(TextReader& r, T& out, bool& open, std::size_t& count, std::index_sequence<I...>) {
    (
        [&] {
          if (!open) return;
          constexpr auto f = std::get<I>(fields);
          // Between elements: the array may end here.
          if (I > 0 && !r.next_in_array()) {
            open = false;
            return;
          }
          read_field(r, f, member(out, f));
          count = I + 1;
        }(),
        ...);
  }

  template <std::size_t... I>
  static void read_array_value(const Json& v, T& out, std::index_sequence<I...>) {
    (
        [&] {
          if (I >= v.size()) return;
          constexpr auto f = std::get<I>(fields);
          read_field(v[I], f, member(out, f));
        }(),
        ...);
  }

  static void read(const Json& v, T& out) {
    if (v.is_object()) {
      std::array<bool, N> seen{};
      for (const auto& [key, value] : v.items()) {
        read_member(value, key, out, seen, false, std::make_index_sequence<N>{});
      }
      settle_object(seen, std::make_index_sequence<N>{});
    } else if (v.is_array()) {
      read_array_value(v, out, std::make_index_sequence<N>{});
      if (v.size() < N) check_short(v.size(), std::make_index_sequence<N>{});
      if (v.size() > N) invalid_length(v.size(), "fewer elements in array");
    } else {
      invalid_type(describe(v), expecting());
    }
  }

  template <class W, std::size_t... I>
  static void write_fields(W& w, const T& in, std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto f = std::get<I>(fields);
          const auto& m = member(in, f);
          using M = std::remove_cvref_t<decltype(m)>;
          if constexpr (omit_of(f) == Omit::IfNone) {
            if (Codec<M>::none(m)) return;
          } else if constexpr (omit_of(f) == Omit::IfEmpty) {
            if (Codec<M>::empty(m)) return;
          }
          w.key(f.key);
          Codec<M>::write(w, m);
        }(),
        ...);
  }

  template <class W, std::size_t... I>
  static void write_values(W& w, const T& in, std::index_sequence<I...>) {
    (
        [&] {
          const auto& m = member(in, std::get<I>(fields));
          Codec<std::remove_cvref_t<decltype(m)>>::write(w, m);
        }(),
        ...);
  }

  // A record that declares `static constexpr bool record_written_as_array = true` is written
  // in its array form (its values in field order); it is read in either form.
  template <class W>
  static void write(W& w, const T& in) {
    if constexpr (requires { requires T::record_written_as_array; }) {
      w.begin_array();
      write_values(w, in, std::make_index_sequence<N>{});
      w.end_array();
    } else {
      w.begin_object();
      write_fields(w, in, std::make_index_sequence<N>{});
      w.end_object();
    }
  }
};

// Within a record, a nested record read from a parsed value.
template <class T>
void read_value(const Json& v, T& out) {
  Codec<T>::read(v, out);
}

// ---- the five operations ---------------------------------------------------------------

// From one whole JSON text; only white space may follow the value.
template <class T>
Result<T> from_text(std::string_view text) {
  TextReader reader(text);
  T out{};
  try {
    if (!valid_utf8(text)) throw_read_error("invalid unicode code point");
    Codec<T>::read(reader, out);
    reader.expect_end();
  } catch (const ReadError& error) {
    return fail(error.message + reader.position_suffix());
  }
  return out;
}

// From a value that has already been parsed.
template <class T>
Result<T> from_value(const Json& value) {
  T out{};
  try {
    Codec<T>::read(value, out);
  } catch (const ReadError& error) {
    return fail(error.message);
  }
  return out;
}

template <class T>
std::string to_compact(const T& value, FloatForm float_form = FloatForm::Positional) {
  TextWriter writer(false, float_form);
  Codec<T>::write(writer, value);
  return writer.take();
}

template <class T>
std::string to_pretty(const T& value, FloatForm float_form = FloatForm::Positional) {
  TextWriter writer(true, float_form);
  Codec<T>::write(writer, value);
  return writer.take();
}

template <class T>
Json to_value(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else {
    ValueWriter writer;
    Codec<T>::write(writer, value);
    return writer.take();
  }
}

// A parsed value from text (any JSON), with the same reader and messages as the records.
inline Result<Json> parse(std::string_view text) { return from_text<Json>(text); }

}  // namespace corvanthe::json
