#ifndef MENUBINFORMAT_H
#define MENUBINFORMAT_H

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <tuple>

// What a binary menu file is made of, for the reader and for the writer of
// test and sample files alike. Numbers are big-endian.
namespace MenuBinFormat {

// Kind numbers: the low four bits of a node's kind byte; the high bits are
// kept as read.
enum Kind : quint8 {
    ParameterKind = 0, // a folder, or a parameter page when its first child is a value
    MeasurementKind = 1,
    EventsKind = 2,
    FaultRecordKind = 11,
    LastKind = 12, // higher numbers are refused, but in the byte AllBitsKind
    AllBitsKind = 0xFF, // accepted whole, and a value
};
constexpr quint8 KindNumberMask = 0x0F;
// The kind numbers of the values, the entries of a page.
inline constexpr quint8 ValueKinds[] = {3, 4, 5, 6, 7, 8, 10};

// Node numbers and the node count are 16 bits, a child count 8.
constexpr int MaxNodes = 0xFFFF;
constexpr int MaxChildren = 0xFF;
// Bit 15 of a node's function-block reference is not part of the string number.
constexpr quint16 StringNumberMask = 0x7FFF;

constexpr int kindNumber(quint8 kind)
{
    return kind & KindNumberMask;
}

// Only these kinds carry a child list.
constexpr bool isBranchKind(quint8 kind)
{
    return kindNumber(kind) == ParameterKind || kindNumber(kind) == MeasurementKind
        || kindNumber(kind) == FaultRecordKind;
}

constexpr bool isValueKind(quint8 kind)
{
    if (kindNumber(kind) == kindNumber(AllBitsKind))
        return true;
    for (const quint8 number : ValueKinds) {
        if (kindNumber(kind) == number)
            return true;
    }
    return false;
}

constexpr bool isKnownKind(quint8 kind)
{
    return kindNumber(kind) <= LastKind || kind == AllBitsKind;
}

// Entries of the tables whose meaning is not known, with their fields in file order.
using TableBItem = std::tuple<quint16, quint16, quint8>;
using TableCGroup = std::tuple<quint8, quint8, quint32>;
using TableCEntry = std::array<TableCGroup, 4>;
using TableDEntry = std::tuple<quint32, quint32, quint16>;
using TableEEntry = std::tuple<quint8, quint8, QByteArray>; // the text ends in NUL
using TableGEntry = std::tuple<quint32, quint16, quint16>;

} // namespace MenuBinFormat

#endif // MENUBINFORMAT_H
