// DNS messages of the simulated network: the name server reads queries and writes answers, the
// resolver writes queries and reads answers. Every message is outside input: a length, a count
// or a name pointer that runs past the message, or pointers that loop, make it unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Platform::Network::Dns {

constexpr std::uint16_t Type_A = 1;
constexpr std::uint16_t Type_NS = 2;
constexpr std::uint16_t Class_IN = 1;

constexpr std::uint16_t Flag_Response = 0x8000;
constexpr std::uint16_t Flag_Authoritative = 0x0400;
constexpr std::uint16_t Flag_Recursion_Desired = 0x0100;
constexpr std::uint16_t Flag_Recursion_Available = 0x0080;
constexpr std::uint16_t Rcode_Mask = 0x000F;
constexpr std::uint16_t Rcode_Format_Error = 1;
constexpr std::uint16_t Rcode_Name_Error = 3;

// The largest message over a datagram, and the limits of a name (RFC 1035).
constexpr std::size_t Max_Message = 512;
constexpr std::size_t Max_Name = 255;
constexpr std::size_t Max_Label = 63;

struct Question {
    std::string Name; // labels joined by dots, no trailing dot; "" is the root
    std::uint16_t Type = 0;
    std::uint16_t Class = 0;
};

struct Resource_Record {
    std::string Name;
    std::uint16_t Type = 0;
    std::uint16_t Class = 0;
    std::uint32_t Time_To_Live = 0;
    std::vector<std::uint8_t> Data; // as it travels; names inside are expanded by the reader
};

struct Message {
    std::uint16_t Identifier = 0;
    std::uint16_t Flags = 0;
    std::vector<Question> Questions;
    std::vector<Resource_Record> Answers;
    std::vector<Resource_Record> Authorities;
    std::vector<Resource_Record> Additionals;
};

// The message, or nothing when the bytes are not a whole, well-formed message. Names in
// questions, owners and the data of NS records are expanded (pointers followed backwards only).
std::optional<Message> Read(std::span<const std::uint8_t> bytes);

// The message as it travels, without name compression; nothing when a name or the whole does
// not fit DNS's limits.
std::optional<std::vector<std::uint8_t>> Write(const Message& message);

// The name as it travels (labels and a zero byte; one trailing dot is the root's); nothing when a
// label is empty or over 63 bytes, or the whole over 255.
std::optional<std::vector<std::uint8_t>> Name_Data(std::string_view name);

// The host name in the form the name server compares: lower case, one trailing dot dropped.
// Nothing when it is not a host name: empty, an empty label, a label over 63 bytes, over 255 in
// all, or a byte other than a letter, a digit, '-' or '_'.
std::optional<std::string> Canonical_Name(std::string_view name);

// The four bytes of an A record's data as a dotted address, or nothing when it is not four bytes.
std::optional<std::string> Address_Of(std::span<const std::uint8_t> data);

} // namespace Vorn::Platform::Network::Dns
