// Reading cap-request lists and deciding the form of each line.
#include "programs/init/init_request_lists.hpp"

#include <algorithm>

namespace Vorn::Init::Request_Lists {

namespace {

bool Is_Blank(char c) {
    return c == ' ' || c == '\t';
}

// The form of each request: its name, how many numbers it takes, and its kind.
struct Form {
    std::string_view Name;
    int Count;
    Request_Kind Kind;
    bool Privileged;
    bool Needs_Pci_Device;
    Port_Width Width;
};

constexpr std::array Forms{
    Form{"create-endpoint", 0, Request_Kind::CREATE_ENDPOINT, false, false, Port_Width::BITS_8},
    Form{"create-signal", 0, Request_Kind::CREATE_SIGNAL, false, false, Port_Width::BITS_8},
    Form{"rescind-endpoint", 0, Request_Kind::RESCIND_ENDPOINT, true, false, Port_Width::BITS_8},
    Form{"get-ticks", 0, Request_Kind::GET_TICKS, true, false, Port_Width::BITS_8},
    Form{"timer", 0, Request_Kind::TIMER, true, false, Port_Width::BITS_8},
    Form{"register-interrupt", 1, Request_Kind::REGISTER_INTERRUPT, true, false,
         Port_Width::BITS_8},
    Form{"device-page", 1, Request_Kind::DEVICE_PAGE, true, false, Port_Width::BITS_8},
    Form{"device-pages", 2, Request_Kind::DEVICE_PAGES, true, false, Port_Width::BITS_8},
    Form{"framebuffer", 0, Request_Kind::FRAMEBUFFER, true, false, Port_Width::BITS_8},
    Form{"port-in-8", 1, Request_Kind::PORT_IN, true, false, Port_Width::BITS_8},
    Form{"port-in-8", 2, Request_Kind::PORT_IN_RANGE, true, false, Port_Width::BITS_8},
    Form{"port-out-8", 1, Request_Kind::PORT_OUT, true, false, Port_Width::BITS_8},
    Form{"port-out-8", 2, Request_Kind::PORT_OUT_RANGE, true, false, Port_Width::BITS_8},
    Form{"pci-device", 3, Request_Kind::PCI_DEVICE, true, false, Port_Width::BITS_8},
    Form{"pci-interrupt", 0, Request_Kind::PCI_INTERRUPT, true, true, Port_Width::BITS_8},
    Form{"pci-port-in-8", 1, Request_Kind::PCI_PORT_IN, true, true, Port_Width::BITS_8},
    Form{"pci-port-in-16", 1, Request_Kind::PCI_PORT_IN, true, true, Port_Width::BITS_16},
    Form{"pci-port-in-32", 1, Request_Kind::PCI_PORT_IN, true, true, Port_Width::BITS_32},
    Form{"pci-port-out-8", 1, Request_Kind::PCI_PORT_OUT, true, true, Port_Width::BITS_8},
    Form{"pci-port-out-16", 1, Request_Kind::PCI_PORT_OUT, true, true, Port_Width::BITS_16},
    Form{"pci-port-out-32", 1, Request_Kind::PCI_PORT_OUT, true, true, Port_Width::BITS_32},
    Form{"bank", 2, Request_Kind::BANK, true, false, Port_Width::BITS_8},
    Form{"boot-tag", 1, Request_Kind::BOOT_TAG, true, false, Port_Width::BITS_8},
};

// One number token, whole; false when it is not a number of the forms allowed.
bool Parse_Number(std::string_view token, std::uint32_t& value) {
    std::uint32_t base = 10;
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        token.remove_prefix(2);
        if (token.empty())
            return false;
    }
    value = 0;
    for (const char c : token) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return false;
        if (value > Number_Limit)
            return false;
        value = value * base + digit;
    }
    return true;
}

// The next token from position on, skipping blanks and tabs; empty at the end.
std::string_view Next_Token(std::string_view text, std::size_t& position) {
    while (position < text.size() && Is_Blank(text[position]))
        ++position;
    const std::size_t first = position;
    while (position < text.size() && !Is_Blank(text[position]))
        ++position;
    return text.substr(first, position - first);
}

char Hex_Digit(unsigned value) {
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

} // namespace

std::size_t List_Text::Append(std::span<const std::uint8_t> bytes) {
    const std::size_t kept = std::min(bytes.size(), Max_Text - length_);
    for (std::size_t i = 0; i < kept; ++i)
        data_[length_ + i] = static_cast<char>(bytes[i]);
    length_ += kept;
    return kept;
}

bool Line_Reader::Next(Line& line) {
    while (position_ < text_.size()) {
        std::size_t end = text_.find('\n', position_);
        if (end == std::string_view::npos)
            end = text_.size();
        std::string_view whole = text_.substr(position_, end - position_);
        position_ = end + 1;
        const std::size_t comment = whole.find_first_of("#\r");
        if (comment != std::string_view::npos)
            whole = whole.substr(0, comment);
        std::size_t first = 0;
        while (first < whole.size() && Is_Blank(whole[first]))
            ++first;
        if (first == whole.size())
            continue; // nothing but blanks and a comment
        line.Shown = whole;
        line.Decided = Decide(whole);
        return true;
    }
    return false;
}

Request Decide(std::string_view line) {
    Request request;
    std::size_t position = 0;
    std::string_view name = Next_Token(line, position);
    if (name.size() > Max_Name)
        name = name.substr(0, Max_Name);
    for (;;) {
        const std::string_view token = Next_Token(line, position);
        if (token.empty())
            break;
        if (request.Count == Max_Numbers)
            return Request{}; // a fourth number
        std::uint32_t value = 0;
        if (!Parse_Number(token, value))
            return Request{};
        request.Numbers[static_cast<std::size_t>(request.Count++)] = value;
    }
    for (const Form& form : Forms) {
        if (form.Name != name || form.Count != request.Count)
            continue;
        if (form.Kind == Request_Kind::BOOT_TAG && request.Numbers[0] != 1 &&
            request.Numbers[0] != 8)
            break;
        request.Kind = form.Kind;
        request.Privileged = form.Privileged;
        request.Needs_Pci_Device = form.Needs_Pci_Device;
        request.Width = form.Width;
        return request;
    }
    request.Kind = Request_Kind::REFUSED;
    return request;
}

std::string_view Refusal_Message(std::string_view shown, std::span<char> out) {
    constexpr std::string_view Head = "init: refused cap request: ";
    std::size_t length = 0;
    auto put = [&](char c) {
        if (length < out.size())
            out[length++] = c;
    };
    // Room is kept for the line feed, so that a cut message still ends its line.
    auto room = [&](std::size_t n) { return length + n + 1 <= out.size(); };
    for (const char c : Head)
        put(c);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            if (!room(4))
                break;
            put('\\');
            put('x');
            put(Hex_Digit(byte >> 4));
            put(Hex_Digit(byte & 0xF));
            continue;
        }
        if (!room(1))
            break;
        put(c);
    }
    put('\n');
    return {out.data(), length};
}

} // namespace Vorn::Init::Request_Lists
