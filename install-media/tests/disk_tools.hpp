// Helpers of the disk-image tests: run a distribution tool and take its output, and make a
// blank hd0 partitioned from the layout table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Install_Media_Tests {

struct Command_Result {
    int Status = -1;    // the exit status, or -1 when the command did not run or was killed
    std::string Output; // standard output and standard error together
};

// Runs the command line through /bin/sh.
Command_Result Run_Command(const std::string& command);

// A fresh directory for one test under the build's test area.
std::string Scratch_Directory(const std::string& name);

// Once a test has passed, the disk images of its directory (".img" and ".part" files) and the
// boot sets unpacked from them go; the logs and screens stay. A failed test keeps everything.
void Remove_Disk_Images_When_Passed(const std::string& directory);

// A sparse image of the whole disk, partitioned by sfdisk from the layout table.
void Make_Blank_Hd0(const std::string& path);

struct Sfdisk_Partition {
    std::uint64_t Start = 0;
    std::uint64_t Size = 0;
    std::string Type;
    std::string Name;
};

// The partitions `sfdisk --json` lists for the image, in its order.
std::vector<Sfdisk_Partition> Sfdisk_Partitions(const std::string& image, std::string& label);

std::vector<std::uint8_t> Read_File(const std::string& path);
std::vector<std::uint8_t> Read_File(const std::string& path, std::uint64_t offset,
                                    std::uint64_t count);
void Write_File(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The file's text; empty while there is no such file (a log not written yet).
std::string Text_Of(const std::string& path);
// Where the text first shows in the file from the place given on, once it does (a log a running
// boot writes), waiting up to three minutes; npos when it does not come.
std::size_t Wait_For_Text(const std::string& path, const std::string& text, std::size_t from = 0);

} // namespace Install_Media_Tests
