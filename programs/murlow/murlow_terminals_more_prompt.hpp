// Ending a line of the story player's lower window: moving down or scrolling, redrawing what
// a scroll moved, and stopping with "[MORE]" when a page has gone by without input.
#pragma once

namespace Vorn::Murlow_Terminals {

class Terminal_Screen;

namespace More_Prompt {

void End_Line(Terminal_Screen& screen);

} // namespace More_Prompt

} // namespace Vorn::Murlow_Terminals
