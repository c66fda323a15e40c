// The shapes of the served interfaces: each method's endpoint id in method-index order and the
// ancestors in the order of their numbers, as the generated interface units declare them.
#include "testing/loopback/interface_shapes.hpp"

#include "library/interfaces/caps/cap.hpp"
#include "library/interfaces/common/resource.hpp"
#include "library/interfaces/common/transactional.hpp"
#include "library/interfaces/common/tree.hpp"
#include "library/interfaces/files/directory.hpp"
#include "library/interfaces/files/directory_names.hpp"
#include "library/interfaces/files/file.hpp"
#include "library/interfaces/files/fixed_directory.hpp"
#include "library/interfaces/files/timestamped.hpp"
#include "library/interfaces/files/transactional_writable_file.hpp"
#include "library/interfaces/files/writable_directory.hpp"
#include "library/interfaces/files/writable_file.hpp"
#include "library/interfaces/processes/process.hpp"
#include "library/interfaces/processes/segment.hpp"
#include "library/interfaces/processes/server.hpp"
#include "library/interfaces/records/sequence.hpp"
#include "library/interfaces/records/sequence_version.hpp"
#include "library/interfaces/records/writable_sequence.hpp"
#include "library/interfaces/storage/region.hpp"
#include "library/interfaces/storage/region_access.hpp"
#include "library/interfaces/streams/readable.hpp"
#include "library/interfaces/streams/reader.hpp"
#include "library/interfaces/streams/releasable_reader.hpp"
#include "library/interfaces/streams/releasable_writer.hpp"
#include "library/interfaces/streams/writer.hpp"
#include "library/interfaces/time/clock.hpp"
#include "library/interfaces/time/timer.hpp"

namespace Vorn::Testing::Shapes {

namespace I = ::Vorn::Interfaces;

// Holds the constant tables from which the loopback kernel answers calls on interface caps. A
// slot's position is the method index a program asks for, and an ancestor's position plus one is
// its ancestor number. A shape with ancestors lists their methods first, in ancestor order and
// without repeats, then its own. Ancestors are pointers to other constants here, so a cap narrowed
// to an ancestor goes on with that ancestor's slots, numbering and endpoint ids. Moving a slot or
// an ancestor silently sends calls to another method or interface.
const Interface Common_Tree = {
    "Common.Tree",
    {I::Common::Tree::Entry_Count_Endpoint, I::Common::Tree::Entry_Name_Endpoint,
     I::Common::Tree::Entry_Kind_Of_Endpoint, I::Common::Tree::Find_Entry_Endpoint,
     I::Common::Tree::Get_Branch_Endpoint, I::Common::Tree::Get_Leaf_Endpoint},
    {}};
// The ancestor number of this shape depends on the shape that derives from it: it is 2 for
// releasable readers, releasable writers and regions, but 6 for transactional files and record
// versions.
const Interface Common_Resource = {"Common.Resource", {I::Common::Resource::Release_Endpoint}, {}};
// Commit is index 0 and Rollback index 1 here. In the two version shapes they follow the eight
// writable-file slots and so become 8 and 9.
const Interface Common_Transactional = {
    "Common.Transactional",
    {I::Common::Transactional::Commit_Endpoint, I::Common::Transactional::Rollback_Endpoint},
    {}};
// File shapes carry these two methods at 1 and 2, behind the one readable slot; directory shapes
// carry them at 6 and 7, behind the six tree slots.
const Interface Files_Timestamped = {
    "Files.Timestamped",
    {I::Files::Timestamped::Created_Endpoint, I::Files::Timestamped::Modified_Endpoint},
    {}};
// With an empty ancestor list, a one-word ancestor request is refused with INVALID_OPERATION
// whatever number it names.
const Interface Files_Directory_Names = {
    "Files.Directory_Names", {I::Files::Directory_Names::Get_Directory_Endpoint}, {}};
// As ancestor 1 of the file and record shapes, this one fixes Open_Reader at index 0 in all of
// them.
const Interface Streams_Readable = {
    "Streams.Readable", {I::Streams::Readable::Open_Reader_Endpoint}, {}};
// The releasable reader keeps Read at index 0, so narrowing to this shape leaves the index alone
// and changes just the table the endpoint id is taken from.
const Interface Streams_Reader = {"Streams.Reader", {I::Streams::Reader::Read_Endpoint}, {}};
// Write likewise stays at index 0 in the releasable writer.
const Interface Streams_Writer = {"Streams.Writer", {I::Streams::Writer::Write_Endpoint}, {}};
// These four fill indices 0 to 3 of the process shape in the same order, so a change of order here
// has to be made there too.
const Interface Processes_Segment = {"Processes.Segment",
                                     {I::Processes::Segment::Add_Segment_Endpoint,
                                      I::Processes::Segment::Add_Private_Segment_Endpoint,
                                      I::Processes::Segment::Add_Nonpersistent_Segment_Endpoint,
                                      I::Processes::Segment::Remove_Segment_Endpoint},
                                     {}};
// The single method is index 0 here but index 4 in the process shape, where the four segment
// methods come before it.
const Interface Processes_Server = {
    "Processes.Server", {I::Processes::Server::Published_Interface_Endpoint}, {}};
// A region repeats these four at indices 0 to 3, and its own additions come after them.
const Interface Storage_Region_Access = {
    "Storage.Region_Access",
    {I::Storage::Region_Access::Get_Range_Endpoint, I::Storage::Region_Access::Get_Endpoint,
     I::Storage::Region_Access::Put_Endpoint, I::Storage::Region_Access::Read_Endpoint},
    {}};
// Three slots show how a fetch is clipped: a request with first 1 and count 3 gets caps for slots
// 1 and 2, while first 3 is already past the end and is refused.
const Interface Time_Clock = {"Time.Clock",
                              {I::Time::Clock::Monotonic_Endpoint,
                               I::Time::Clock::Realtime_Endpoint,
                               I::Time::Clock::Realtime_Is_Trusted_Endpoint},
                              {}};
const Interface Time_Timer = {"Time.Timer", {I::Time::Timer::Set_Timer_Endpoint}, {}};
// In the process shape Destroy and Get_Object_Id move from 0 and 1 to 5 and 6.
const Interface Caps_Cap = {
    "Caps.Cap", {I::Caps::Cap::Destroy_Endpoint, I::Caps::Cap::Get_Object_Id_Endpoint}, {}};
// Slot 0 comes from the first ancestor, slots 1 and 2 from the second, and Size and
// Open_Seekable_Reader are the shape's own at 3 and 4. The ids are those of the file unit. A
// method cap fetched after narrowing to an ancestor carries the id from the ancestor's table
// instead, so a handler has to know both wherever the two differ.
const Interface Files_File = {"Files.File",
                              {I::Files::File::Open_Reader_Endpoint,
                               I::Files::File::Created_Endpoint, I::Files::File::Modified_Endpoint,
                               I::Files::File::Size_Endpoint,
                               I::Files::File::Open_Seekable_Reader_Endpoint},
                              {&Streams_Readable, &Files_Timestamped}};
// Six tree slots (0 to 5) and two timestamp slots (6 and 7) come before the directory's own seven,
// which run from Entry_File_Kind at 8 to Get_Special_Reader at 14. A new directory method has to
// go at the end here, and the fixed and writable shapes then shift by one as well.
const Interface Files_Directory = {
    "Files.Directory",
    {I::Files::Directory::Entry_Count_Endpoint, I::Files::Directory::Entry_Name_Endpoint,
     I::Files::Directory::Entry_Kind_Of_Endpoint, I::Files::Directory::Find_Entry_Endpoint,
     I::Files::Directory::Get_Branch_Endpoint, I::Files::Directory::Get_Leaf_Endpoint,
     I::Files::Directory::Created_Endpoint, I::Files::Directory::Modified_Endpoint,
     I::Files::Directory::Entry_File_Kind_Endpoint, I::Files::Directory::Entry_Size_Endpoint,
     I::Files::Directory::Entry_Created_Endpoint, I::Files::Directory::Entry_Modified_Endpoint,
     I::Files::Directory::Get_Ordinary_File_Endpoint, I::Files::Directory::Get_Directory_Endpoint,
     I::Files::Directory::Get_Special_Reader_Endpoint},
    {&Common_Tree, &Files_Timestamped}};
// Release is index 1 here although it is index 0 in the resource shape. Code holding a cap
// narrowed to ancestor 2 must therefore ask for index 0.
const Interface Streams_Releasable_Reader = {
    "Streams.Releasable_Reader",
    {I::Streams::Releasable_Reader::Read_Endpoint, I::Streams::Releasable_Reader::Release_Endpoint},
    {&Streams_Reader, &Common_Resource}};
// The layout mirrors the releasable reader: the stream method at 0, Release at 1, and the resource
// shape as ancestor 2.
const Interface Streams_Releasable_Writer = {"Streams.Releasable_Writer",
                                             {I::Streams::Releasable_Writer::Write_Endpoint,
                                              I::Streams::Releasable_Writer::Release_Endpoint},
                                             {&Streams_Writer, &Common_Resource}};
// Release sits at index 4, between the four access methods and the region's own Create_Subregion
// at 5, because inherited slots come before new ones.
const Interface Storage_Region = {
    "Storage.Region",
    {I::Storage::Region::Get_Range_Endpoint, I::Storage::Region::Get_Endpoint,
     I::Storage::Region::Put_Endpoint, I::Storage::Region::Read_Endpoint,
     I::Storage::Region::Release_Endpoint, I::Storage::Region::Create_Subregion_Endpoint},
    {&Storage_Region_Access, &Common_Resource}};
// The five file slots keep their indices, and Append, Rewrite and New_Version follow at 5, 6 and
// 7. The ancestor list is flat: it names the ancestors of the file shape and then the file shape
// itself as number 3. Narrowing to 3 and then asking for 1 reaches the same readable shape as
// asking for 1 directly.
const Interface Files_Writable_File = {
    "Files.Writable_File",
    {I::Files::Writable_File::Open_Reader_Endpoint, I::Files::Writable_File::Created_Endpoint,
     I::Files::Writable_File::Modified_Endpoint, I::Files::Writable_File::Size_Endpoint,
     I::Files::Writable_File::Open_Seekable_Reader_Endpoint,
     I::Files::Writable_File::Append_Endpoint, I::Files::Writable_File::Rewrite_Endpoint,
     I::Files::Writable_File::New_Version_Endpoint},
    {&Streams_Readable, &Files_Timestamped, &Files_File}};
// The first fifteen slots match the directory shape index for index. Get_Writable_File,
// Get_Fixed_Directory and Get_Special_File add 15, 16 and 17. The plain directory is ancestor 3,
// so a program can pass on a view without those three methods.
const Interface Files_Fixed_Directory = {
    "Files.Fixed_Directory",
    {I::Files::Fixed_Directory::Entry_Count_Endpoint,
     I::Files::Fixed_Directory::Entry_Name_Endpoint,
     I::Files::Fixed_Directory::Entry_Kind_Of_Endpoint,
     I::Files::Fixed_Directory::Find_Entry_Endpoint, I::Files::Fixed_Directory::Get_Branch_Endpoint,
     I::Files::Fixed_Directory::Get_Leaf_Endpoint, I::Files::Fixed_Directory::Created_Endpoint,
     I::Files::Fixed_Directory::Modified_Endpoint,
     I::Files::Fixed_Directory::Entry_File_Kind_Endpoint,
     I::Files::Fixed_Directory::Entry_Size_Endpoint,
     I::Files::Fixed_Directory::Entry_Created_Endpoint,
     I::Files::Fixed_Directory::Entry_Modified_Endpoint,
     I::Files::Fixed_Directory::Get_Ordinary_File_Endpoint,
     I::Files::Fixed_Directory::Get_Directory_Endpoint,
     I::Files::Fixed_Directory::Get_Special_Reader_Endpoint,
     I::Files::Fixed_Directory::Get_Writable_File_Endpoint,
     I::Files::Fixed_Directory::Get_Fixed_Directory_Endpoint,
     I::Files::Fixed_Directory::Get_Special_File_Endpoint},
    {&Common_Tree, &Files_Timestamped, &Files_Directory}};
// The record methods start at index 5, right after the file slots, and end with Read_Row at 15.
// These indices hold for this shape alone, since the writable shapes put further methods in
// between.
const Interface Records_Sequence = {
    "Records.Sequence",
    {I::Records::Sequence::Open_Reader_Endpoint, I::Records::Sequence::Created_Endpoint,
     I::Records::Sequence::Modified_Endpoint, I::Records::Sequence::Size_Endpoint,
     I::Records::Sequence::Open_Seekable_Reader_Endpoint, I::Records::Sequence::Type_Id_Endpoint,
     I::Records::Sequence::Row_Count_Endpoint, I::Records::Sequence::Field_Count_Endpoint,
     I::Records::Sequence::Field_Name_Endpoint, I::Records::Sequence::Field_Kind_Endpoint,
     I::Records::Sequence::Get_Unsigned_Endpoint, I::Records::Sequence::Get_Signed_Endpoint,
     I::Records::Sequence::Get_Boolean_Endpoint, I::Records::Sequence::Get_Enumeration_Endpoint,
     I::Records::Sequence::Get_String_Endpoint, I::Records::Sequence::Read_Row_Endpoint},
    {&Streams_Readable, &Files_Timestamped, &Files_File}};
// Three unrelated ancestors are laid end to end: segments at 0 to 3, the server method at 4 and
// the cap methods at 5 and 6. The process's own methods begin with Heap_Interface at 7 and end
// with Publish_Interface at 11.
const Interface Processes_Process = {
    "Processes.Process",
    {I::Processes::Process::Add_Segment_Endpoint,
     I::Processes::Process::Add_Private_Segment_Endpoint,
     I::Processes::Process::Add_Nonpersistent_Segment_Endpoint,
     I::Processes::Process::Remove_Segment_Endpoint,
     I::Processes::Process::Published_Interface_Endpoint, I::Processes::Process::Destroy_Endpoint,
     I::Processes::Process::Get_Object_Id_Endpoint, I::Processes::Process::Heap_Interface_Endpoint,
     I::Processes::Process::Bank_Endpoint, I::Processes::Process::Control_Cap_Endpoint,
     I::Processes::Process::Exit_Process_Endpoint,
     I::Processes::Process::Publish_Interface_Endpoint},
    {&Processes_Segment, &Processes_Server, &Caps_Cap}};
// The eighteen fixed-directory slots come first and unchanged, so the methods that alter the tree
// begin after Get_Writable_Directory at 18, from Create_File at 19 to Add_Special_File at 24.
// Ancestors 3 and 4 are the plain and the fixed directory, the narrower views of the same object.
const Interface Files_Writable_Directory = {
    "Files.Writable_Directory",
    {I::Files::Writable_Directory::Entry_Count_Endpoint,
     I::Files::Writable_Directory::Entry_Name_Endpoint,
     I::Files::Writable_Directory::Entry_Kind_Of_Endpoint,
     I::Files::Writable_Directory::Find_Entry_Endpoint,
     I::Files::Writable_Directory::Get_Branch_Endpoint,
     I::Files::Writable_Directory::Get_Leaf_Endpoint,
     I::Files::Writable_Directory::Created_Endpoint,
     I::Files::Writable_Directory::Modified_Endpoint,
     I::Files::Writable_Directory::Entry_File_Kind_Endpoint,
     I::Files::Writable_Directory::Entry_Size_Endpoint,
     I::Files::Writable_Directory::Entry_Created_Endpoint,
     I::Files::Writable_Directory::Entry_Modified_Endpoint,
     I::Files::Writable_Directory::Get_Ordinary_File_Endpoint,
     I::Files::Writable_Directory::Get_Directory_Endpoint,
     I::Files::Writable_Directory::Get_Special_Reader_Endpoint,
     I::Files::Writable_Directory::Get_Writable_File_Endpoint,
     I::Files::Writable_Directory::Get_Fixed_Directory_Endpoint,
     I::Files::Writable_Directory::Get_Special_File_Endpoint,
     I::Files::Writable_Directory::Get_Writable_Directory_Endpoint,
     I::Files::Writable_Directory::Create_File_Endpoint,
     I::Files::Writable_Directory::Create_Directory_Endpoint,
     I::Files::Writable_Directory::Rename_Endpoint,
     I::Files::Writable_Directory::Delete_File_Endpoint,
     I::Files::Writable_Directory::Delete_Directory_Endpoint,
     I::Files::Writable_Directory::Add_Special_File_Endpoint},
    {&Common_Tree, &Files_Timestamped, &Files_Directory, &Files_Fixed_Directory}};
// Two lines of descent meet here. The file slots they share appear once, then the three writing
// methods at 5 to 7, then the record methods at 8 to 18. Read_Row is therefore 18 here but 15 in
// the plain sequence, and a program must use the index of the shape its cap stands for. The shape
// adds no method of its own.
const Interface Records_Writable_Sequence = {
    "Records.Writable_Sequence",
    {I::Records::Writable_Sequence::Open_Reader_Endpoint,
     I::Records::Writable_Sequence::Created_Endpoint,
     I::Records::Writable_Sequence::Modified_Endpoint, I::Records::Writable_Sequence::Size_Endpoint,
     I::Records::Writable_Sequence::Open_Seekable_Reader_Endpoint,
     I::Records::Writable_Sequence::Append_Endpoint,
     I::Records::Writable_Sequence::Rewrite_Endpoint,
     I::Records::Writable_Sequence::New_Version_Endpoint,
     I::Records::Writable_Sequence::Type_Id_Endpoint,
     I::Records::Writable_Sequence::Row_Count_Endpoint,
     I::Records::Writable_Sequence::Field_Count_Endpoint,
     I::Records::Writable_Sequence::Field_Name_Endpoint,
     I::Records::Writable_Sequence::Field_Kind_Endpoint,
     I::Records::Writable_Sequence::Get_Unsigned_Endpoint,
     I::Records::Writable_Sequence::Get_Signed_Endpoint,
     I::Records::Writable_Sequence::Get_Boolean_Endpoint,
     I::Records::Writable_Sequence::Get_Enumeration_Endpoint,
     I::Records::Writable_Sequence::Get_String_Endpoint,
     I::Records::Writable_Sequence::Read_Row_Endpoint},
    {&Streams_Readable, &Files_Timestamped, &Files_File, &Files_Writable_File, &Records_Sequence}};
// All eleven slots are inherited: eight from the writable file, Commit and Rollback at 8 and 9,
// and Release at 10. The order of ancestors 5 and 6 is what puts Release after the transaction
// methods.
const Interface Files_Transactional_Writable_File = {
    "Files.Transactional_Writable_File",
    {I::Files::Transactional_Writable_File::Open_Reader_Endpoint,
     I::Files::Transactional_Writable_File::Created_Endpoint,
     I::Files::Transactional_Writable_File::Modified_Endpoint,
     I::Files::Transactional_Writable_File::Size_Endpoint,
     I::Files::Transactional_Writable_File::Open_Seekable_Reader_Endpoint,
     I::Files::Transactional_Writable_File::Append_Endpoint,
     I::Files::Transactional_Writable_File::Rewrite_Endpoint,
     I::Files::Transactional_Writable_File::New_Version_Endpoint,
     I::Files::Transactional_Writable_File::Commit_Endpoint,
     I::Files::Transactional_Writable_File::Rollback_Endpoint,
     I::Files::Transactional_Writable_File::Release_Endpoint},
    {&Streams_Readable, &Files_Timestamped, &Files_File, &Files_Writable_File,
     &Common_Transactional, &Common_Resource}};
// This shape joins the transactional file (ancestor 7) with the writable sequence (ancestor 9).
// The first eleven slots are the transactional file's, the record methods follow at 11 to 21, and
// the shape's own Append_Row, Set_Row and Delete_Row take 22 to 24. Ancestor 8, the plain
// sequence, stands before the writable one that derives from it, as ancestors do throughout these
// lists.
const Interface Records_Sequence_Version = {
    "Records.Sequence_Version",
    {I::Records::Sequence_Version::Open_Reader_Endpoint,
     I::Records::Sequence_Version::Created_Endpoint,
     I::Records::Sequence_Version::Modified_Endpoint,
     I::Records::Sequence_Version::Size_Endpoint,
     I::Records::Sequence_Version::Open_Seekable_Reader_Endpoint,
     I::Records::Sequence_Version::Append_Endpoint,
     I::Records::Sequence_Version::Rewrite_Endpoint,
     I::Records::Sequence_Version::New_Version_Endpoint,
     I::Records::Sequence_Version::Commit_Endpoint,
     I::Records::Sequence_Version::Rollback_Endpoint,
     I::Records::Sequence_Version::Release_Endpoint,
     I::Records::Sequence_Version::Type_Id_Endpoint,
     I::Records::Sequence_Version::Row_Count_Endpoint,
     I::Records::Sequence_Version::Field_Count_Endpoint,
     I::Records::Sequence_Version::Field_Name_Endpoint,
     I::Records::Sequence_Version::Field_Kind_Endpoint,
     I::Records::Sequence_Version::Get_Unsigned_Endpoint,
     I::Records::Sequence_Version::Get_Signed_Endpoint,
     I::Records::Sequence_Version::Get_Boolean_Endpoint,
     I::Records::Sequence_Version::Get_Enumeration_Endpoint,
     I::Records::Sequence_Version::Get_String_Endpoint,
     I::Records::Sequence_Version::Read_Row_Endpoint,
     I::Records::Sequence_Version::Append_Row_Endpoint,
     I::Records::Sequence_Version::Set_Row_Endpoint,
     I::Records::Sequence_Version::Delete_Row_Endpoint},
    {&Streams_Readable, &Files_Timestamped, &Files_File, &Files_Writable_File,
     &Common_Transactional, &Common_Resource, &Files_Transactional_Writable_File, &Records_Sequence,
     &Records_Writable_Sequence}};

} // namespace Vorn::Testing::Shapes
