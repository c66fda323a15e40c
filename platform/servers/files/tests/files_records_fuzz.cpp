// Fuzzes the files server's reading of record files and text lines: any bytes are read as a
// record list (every row and field asked for) and split into lines, and nothing may read outside
// them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "platform/servers/files/files_server_lines.hpp"
#include "platform/servers/files/files_server_records.hpp"

// Split and Text_Of stand outside the try blocks, so an exception from them ends the run. Reading
// records may throw std::exception for bytes that make no sense, and that counts as a normal
// outcome. The values are thrown away, since the reading itself is under test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto lines = Vorn::Files_Server::Lines::Split(bytes);
    // Lines are numbered from 1, so an input that splits into none skips the loop.
    for (std::size_t i = 1; i <= lines.size(); ++i)
        (void)Vorn::Files_Server::Lines::Text_Of(bytes, lines, i);
    try {
        const Vorn::Files_Server::Records::Record_File file(bytes);
        for (std::size_t row = 1; row <= file.Row_Count(); ++row) {
            for (std::size_t field = 1; field <= file.Field_Count(); ++field) {
                // Each field has a try of its own: a bad value in field 1 must not keep field 2,
                // or the next row, from being read.
                try {
                    switch (file.Field_Kind(field)) {
                    case Vorn::Files_Server::Records::Value_Kind::UNSIGNED_VALUE:
                        (void)file.Get_Unsigned(row, field);
                        break;
                    case Vorn::Files_Server::Records::Value_Kind::SIGNED_VALUE:
                        (void)file.Get_Signed(row, field);
                        break;
                    case Vorn::Files_Server::Records::Value_Kind::BOOLEAN_VALUE:
                        (void)file.Get_Boolean(row, field);
                        break;
                    case Vorn::Files_Server::Records::Value_Kind::ENUMERATION_VALUE:
                        (void)file.Get_Enumeration(row, field);
                        break;
                    case Vorn::Files_Server::Records::Value_Kind::STRING_VALUE:
                        (void)file.Get_String(row, field);
                        break;
                    }
                } catch (const std::exception&) {
                }
            }
            // Runs after the fields and in its own try, so the row is checked as a whole even when
            // one of its fields threw.
            try {
                file.Check_Row(file.Row(row));
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
