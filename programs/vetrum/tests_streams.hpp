// Tests.Streams: values in stream form in a growable byte stream, and a record's text image.
#pragma once

namespace Vorn::Tests::Streams {

bool Stream_Test(); // "Stream test"

} // namespace Vorn::Tests::Streams
