// The shapes (method slots and ancestors) of the interfaces that the path layer's tests serve
// on the loopback kernel, as the interface definitions lay them out.
#pragma once

#include "testing/loopback/loopback_kernel.hpp"

namespace Vorn::Testing::Shapes {

using Loopback::Interface;

extern const Interface Common_Tree;
extern const Interface Common_Resource;
extern const Interface Common_Transactional;
extern const Interface Files_Timestamped;
extern const Interface Files_Directory_Names;
extern const Interface Streams_Readable;
extern const Interface Streams_Reader;
extern const Interface Streams_Writer;
extern const Interface Processes_Segment;
extern const Interface Processes_Server;
extern const Interface Storage_Region_Access;
extern const Interface Time_Clock;
extern const Interface Time_Timer;
extern const Interface Caps_Cap;
extern const Interface Files_File;
extern const Interface Files_Directory;
extern const Interface Streams_Releasable_Reader;
extern const Interface Streams_Releasable_Writer;
extern const Interface Storage_Region;
extern const Interface Files_Writable_File;
extern const Interface Files_Fixed_Directory;
extern const Interface Records_Sequence;
extern const Interface Processes_Process;
extern const Interface Files_Writable_Directory;
extern const Interface Records_Writable_Sequence;
extern const Interface Files_Transactional_Writable_File;
extern const Interface Records_Sequence_Version;

} // namespace Vorn::Testing::Shapes
