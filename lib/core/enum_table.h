#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

namespace inkshade {

// The one table of an enumeration: its type name and one entry per value, in declaration order,
// each with at least the value's `name` (and whatever else is said of every value, such as a
// message). An enumeration gets it by specializing `EnumTable`:
//
//     template <> struct EnumTable<Colour> {
//         static constexpr std::string_view type = "Colour";
//         static constexpr std::array<EnumEntry, 2> entries{{{"red"}, {"green"}}};
//     };
//
// The value count, the value names, the text forms and the messages below are read from that
// table.
template <typename E>
struct EnumTable;

// An entry that holds only the value's name.
struct EnumEntry {
    std::string_view name;
};

// An entry with the value's name and the Japanese label under which the screens show it.
struct EnumLabelEntry {
    std::string_view name;
    QStringView label;
};

// An entry with the value's name and the Japanese message shown to the user.
struct EnumMessageEntry {
    std::string_view name;
    QStringView message;
};

template <typename E>
concept TabledEnum = requires { EnumTable<E>::entries; EnumTable<E>::type; };

// How many values the enumeration has.
template <TabledEnum E>
inline constexpr int enumCount = int(EnumTable<E>::entries.size());

// Index of an enumeration value (its position in the enumeration).
template <typename E>
constexpr int indexOf(E value) { return static_cast<int>(value); }

// The table's entry of a value.
template <TabledEnum E>
constexpr const auto& entryOf(E value) { return EnumTable<E>::entries[std::size_t(indexOf(value))]; }

// The value's name ("postalCode"); empty for a value outside the enumeration.
template <TabledEnum E>
QString valueName(E value) {
    const auto i = std::size_t(indexOf(value));
    if (i >= EnumTable<E>::entries.size()) return {};
    const std::string_view name = EnumTable<E>::entries[i].name;
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The value's text form: the type name, "." and the value's name ("EntityKind.postalCode").
template <TabledEnum E>
QString toString(E value) {
    const std::string_view type = EnumTable<E>::type;
    return QString::fromLatin1(type.data(), qsizetype(type.size())) + QLatin1Char('.') + valueName(value);
}

// The value's message, for an enumeration whose entries carry one.
template <TabledEnum E>
    requires requires(E value) { entryOf(value).message; }
QString message(E value) {
    return entryOf(value).message.toString();
}

}  // namespace inkshade
