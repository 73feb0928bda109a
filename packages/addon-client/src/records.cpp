// The mirror's records, each declared once as a table of fields; one reader walks the
// tables for both the object form and the array form.
#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "addon_client/records.hpp"

namespace addon_client {

namespace {

// Leaves the whole nested read at once; read_record turns the message into the result's error.
[[noreturn]] void refuse(std::string message) { throw ReadFailure{std::move(message)}; }

// Required: absent is an error. Defaulted: absent keeps the member's default. Null is an
// error unless the member is optional, whatever the presence.
enum class Presence { Required, Defaulted };

// The member pointer is part of the type, so every field has a type of its own and a table must be
// a tuple, not an array.
template <auto Member>
struct Field {
  std::string_view key;
  Presence presence;
};

// Left undefined on purpose of the lookup: reading a record type that has no specialization does
// not compile.
template <class T>
struct Table;

// Declared ahead so that the optional and vector readers below can call it for nested records.
template <class T>
void read_into(const Json& v, T& out);

void read_into(const Json& v, std::string& out) {
  if (!v.is_string()) refuse("expected a string");
  out = v.get<std::string>();
}

void read_into(const Json& v, bool& out) {
  if (!v.is_boolean()) refuse("expected a boolean");
  out = v.get<bool>();
}

// Integers are accepted too. Narrowing to 32 bits can round: 16777217 becomes 16777216.
void read_into(const Json& v, float& out) {
  if (!v.is_number()) refuse("expected a number");
  out = static_cast<float>(v.get<double>());
}

template <class I>
  requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
void read_into(const Json& v, I& out) {
  // Numbers with a fraction or an exponent, and integers too large for 64 bits, parse as
  // floating point and are refused here.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    // The parser stores non-negative integers as unsigned, so this is the usual path. For a 32-bit
    // member 4294967295 passes and 4294967296 is refused.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) refuse("integer out of range");
    out = static_cast<I>(n);
  } else if (v.is_number_integer()) {
    // is_number_integer also holds for unsigned values, so this branch has to come second; parsed
    // numbers that get here are negative.
    auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<I>) {
      // Tested before the cast, which would turn -1 into 18446744073709551615.
      if (n < 0) refuse("integer out of range");
      if (static_cast<std::uint64_t>(n) > std::numeric_limits<I>::max()) refuse("integer out of range");
    } else {
      if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max()) refuse("integer out of range");
    }
    out = static_cast<I>(n);
  } else {
    refuse("expected an integer");
  }
}

template <class T>
void read_into(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  // Filled on the side, so a refused value leaves `out` as it was.
  T value{};
  read_into(v, value);
  out = std::move(value);
}

template <class T>
void read_into(const Json& v, std::vector<T>& out) {
  // One bad element refuses the whole list and with it the record around it; skipping happens only
  // among the mods of a search reply.
  if (!v.is_array()) refuse("expected an array");
  out.clear();
  for (const auto& element : v) {
    T value{};
    read_into(element, value);
    out.push_back(std::move(value));
  }
}

// Picked for record types, as the overloads above are more specific. Both forms start from the
// defaults already in `out` and overwrite what the input gives. In the object form, keys that are
// not in the table are ignored.
template <class T>
void read_into(const Json& v, T& out) {
  constexpr auto fields = Table<T>::fields;
  constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
  if (v.is_object()) {
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                // The lambda is called on the spot for each field, so its `return` skips one
                // absent field and not the rest of the record.
                auto found = v.find(std::string(field.key));
                if (found == v.end()) {
                  if (field.presence == Presence::Required) refuse("missing field `" + std::string(field.key) + "`");
                  return;
                }
                // A key that is present is read even when its value is null, so a Defaulted field
                // does not fall back to its default on null.
                read_member(*found, out, field);
              }(),
              ...);
        },
        fields);
  } else if (v.is_array()) {
    // The array form does not look at Presence: array_minimum says how many leading values must be
    // there, and more values than fields are refused.
    if (v.size() < Table<T>::array_minimum || v.size() > count) refuse("invalid length");
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                // The comma fold runs in table order, so a value's position selects its field.
                // Reordering a table changes the array form. Fields past the end of a short array
                // keep their defaults.
                if (index < v.size()) read_member(v[index], out, field);
                ++index;
              }(),
              ...);
        },
        fields);
  } else {
    refuse("expected an object or an array");
  }
}

// The unnamed parameter is there to let the compiler deduce Member. read_into calls this function
// before its declaration; it is found through its arguments' namespace when the template is
// instantiated.
template <class T, auto Member>
void read_member(const Json& v, T& out, const Field<Member>&) {
  read_into(v, out.*Member);
}

template <>
struct Table<CfCompatAuthor> {
  static constexpr std::size_t array_minimum = 1;
  static constexpr auto fields = std::make_tuple(Field<&CfCompatAuthor::name>{"name", Presence::Required});
};

template <>
struct Table<CfCompatLogo> {
  static constexpr std::size_t array_minimum = 1;
  static constexpr auto fields =
      std::make_tuple(Field<&CfCompatLogo::thumbnail_url>{"thumbnailUrl", Presence::Required});
};

template <>
struct Table<CfCompatLinks> {
  static constexpr std::size_t array_minimum = 1;
  static constexpr auto fields = std::make_tuple(Field<&CfCompatLinks::website_url>{"websiteUrl", Presence::Required});
};

template <>
struct Table<CfCompatCategory> {
  using S = CfCompatCategory;
  static constexpr std::size_t array_minimum = 3;
  static constexpr auto fields = std::make_tuple(Field<&S::id>{"id", Presence::Required},
                                                 Field<&S::name>{"name", Presence::Required},
                                                 Field<&S::slug>{"slug", Presence::Required});
};

template <>
struct Table<CfCompatFileIndex> {
  using S = CfCompatFileIndex;
  // One more than the four required fields: an array must give gameVersionTypeId, if only as null,
  // while an object may leave it out.
  static constexpr std::size_t array_minimum = 5;
  static constexpr auto fields = std::make_tuple(
      Field<&S::game_version>{"gameVersion", Presence::Required}, Field<&S::file_id>{"fileId", Presence::Required},
      Field<&S::filename>{"filename", Presence::Required},
      Field<&S::release_type>{"releaseType", Presence::Required},
      Field<&S::game_version_type_id>{"gameVersionTypeId", Presence::Defaulted});
};

template <>
struct Table<CfCompatMod> {
  using S = CfCompatMod;
  // The five required fields lead the table, so an array of 5 to 14 values is accepted. A new
  // required field placed after them would not be enforced in the array form by its Presence.
  static constexpr std::size_t array_minimum = 5;
  static constexpr auto fields = std::make_tuple(
      Field<&S::id>{"id", Presence::Required}, Field<&S::name>{"name", Presence::Required},
      Field<&S::slug>{"slug", Presence::Required}, Field<&S::summary>{"summary", Presence::Required},
      Field<&S::download_count>{"downloadCount", Presence::Required},
      Field<&S::authors>{"authors", Presence::Defaulted}, Field<&S::categories>{"categories", Presence::Defaulted},
      Field<&S::logo>{"logo", Presence::Defaulted}, Field<&S::links>{"links", Presence::Defaulted},
      Field<&S::date_modified>{"dateModified", Presence::Defaulted},
      Field<&S::latest_files_indexes>{"latestFilesIndexes", Presence::Defaulted},
      Field<&S::search_score>{"searchScore", Presence::Defaulted},
      Field<&S::provider>{"provider", Presence::Defaulted}, Field<&S::mirrored>{"mirrored", Presence::Defaulted});
};

template <class T>
ReadResult<T> read_record(const Json& value) {
  ReadResult<T> result;
  try {
    // Value initialization sets the defaults that absent fields keep, such as "curseforge" for
    // provider.
    T out{};
    read_into(value, out);
    // Set only after the whole read succeeded, so a half-filled record is never handed out.
    result.value = std::move(out);
  } catch (const ReadFailure& failure) {
    result.error = failure.message;
  }
  return result;
}

}  // namespace

ReadResult<CfCompatMod> read_compat_mod(const Json& value) { return read_record<CfCompatMod>(value); }
ReadResult<CfCompatFileIndex> read_compat_file_index(const Json& value) {
  return read_record<CfCompatFileIndex>(value);
}

}  // namespace addon_client
