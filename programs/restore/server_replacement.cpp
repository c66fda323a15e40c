// Handing the restored servers over to their new versions.
#include "programs/restore/server_replacement.hpp"

#include <array>

namespace Restore::Server_Replacement {

namespace {

// One buffer serves the whole run: each Description call overwrites it, so a view of its text
// holds only until the next server's turn.
std::array<char, Max_Description> description{};

// A line of the text begins with the words (at its start, or after a line feed).
bool Has_Line_Starting(std::string_view text, std::string_view words) {
    // The bound includes text.size() because a text that ends in a line feed puts at there, where
    // substr still gives an empty view; one further would throw. For "a\nprevious cap 3" the start
    // does not match, the feed is found at 1, and the words match at 2.
    for (std::size_t at = 0; at <= text.size();) {
        if (text.substr(at, words.size()) == words)
            return true;
        const std::size_t feed = text.find('\n', at);
        if (feed == std::string_view::npos)
            return false;
        at = feed + 1;
    }
    return false;
}

// The first command with the name wins. The pointer leads into the caller's span, so it holds only
// as long as that does; nullptr means no match.
const Installation::Reinstalled* Find(std::span<const Installation::Reinstalled> reinstalled,
                                      std::string_view name) {
    for (const Installation::Reinstalled& command : reinstalled)
        if (command.Name_Text() == name)
            return &command;
    return nullptr;
}

// Wait until the poll holds, at most Max_Polls times.
template <typename Poll> bool Poll_For(Poll poll) {
    // The loop does not sleep between polls, so how long 2000 of them last depends on what poll
    // itself does.
    for (int i = 0; i < Max_Polls; ++i)
        if (poll())
            return true;
    return false;
}

} // namespace

void Replace_Servers(std::span<const Checkpoint_Restore::Restored_Process> processes,
                     std::span<const Installation::Reinstalled> reinstalled, Replacer_Caps& caps,
                     Console::Writer& console) {
    if (!caps.Has_Replacer()) {
        console.Put_Line("restore: no Replacer, so the servers are unchanged");
        return;
    }
    console.Put_Line("restore: replacing the servers");
    std::uint32_t replaced = 0;
    std::uint32_t unchanged = 0;
    for (const Checkpoint_Restore::Restored_Process& process : processes) {
        const Cap replaceable = caps.Replaceable_Of(process.Id);
        // A process that cannot be replaced is passed over without a line and is in neither count.
        // From here on the cap is held, so each way out of the round releases it.
        if (replaceable == 0)
            continue;
        const std::string_view name = process.Name_Text();
        const auto unchanged_because = [&](std::string_view why) {
            console.Put("restore: ");
            console.Put_Outside(name);
            console.Put(" is unchanged: ");
            console.Put_Line(why);
            ++unchanged;
        };
        const Installation::Reinstalled* command = Find(reinstalled, name);
        // A command without a launch cap counts as not installed: there would be nothing to
        // launch.
        if (command == nullptr || command->Launch == 0) {
            console.Put("restore: ");
            console.Put_Outside(name);
            console.Put_Line(" was not installed again, so it is unchanged");
            ++unchanged;
            caps.Release(replaceable);
            continue;
        }
        const std::size_t length = caps.Description(command->Launch, description);
        // The length is cut to the buffer's size, so the view cannot run past description even if
        // a larger number comes back. Without a line for a previous cap the new version could not
        // be handed the old one, so the old server is not stopped for it.
        if (!Has_Line_Starting(std::string_view(description.data(), length < description.size()
                                                                        ? length
                                                                        : description.size()),
                               "previous cap ")) {
            unchanged_because("its command has no Previous");
            caps.Release(replaceable);
            continue;
        }
        if (!caps.Open_Replacer()) {
            unchanged_because("there is no Replacer interface");
            caps.Release(replaceable);
            continue;
        }
        const Started started = caps.Start_Replacement(replaceable);
        // An answer without an error but with no cap is a failure too; nothing was started, so
        // there is no End on this path.
        if (started.Error != 0 || started.Replacement == 0) {
            console.Put("restore: ");
            console.Put_Outside(name);
            console.Put(" is unchanged: mem refused to replace it, error ");
            console.Put_Image(static_cast<std::int32_t>(started.Error));
            console.New_Line();
            ++unchanged;
            caps.Release(replaceable);
            continue;
        }
        const Cap replacement = started.Replacement;
        // The new version is launched only once the old server is between calls. From here each
        // failure calls End on the replacement before it releases replaceable.
        if (!Poll_For([&] { return caps.Ready(replacement); })) {
            unchanged_because("it never got between calls");
            caps.End(replacement);
            caps.Release(replaceable);
            continue;
        }
        const Launched launched =
            caps.Launch_New_Version(command->Launch, replacement, replaceable);
        if (!launched.Launch_Cap) {
            unchanged_because("its new version did not launch");
            caps.End(replacement);
            caps.Release(replaceable);
            continue;
        }
        // The order matters: Taken_Over is polled only if the launch answered without an error,
        // with at least one word, and with 0 as the first.
        if (launched.Failed || launched.Words == 0 || launched.First_Word != 0 ||
            !Poll_For([&] { return caps.Taken_Over(replacement); })) {
            unchanged_because("its new version did not take over");
            caps.End(replacement);
            caps.Release(replaceable);
            continue;
        }
        // End is called after a success as well, so no replacement outlives its round.
        caps.End(replacement);
        caps.Release(replaceable);
        ++replaced;
        console.Put("restore: replaced ");
        console.Put_Outside(name);
        console.New_Line();
    }
    console.Put("restore: servers replaced: ");
    console.Put_Image(std::uint64_t{replaced});
    console.Put("; unchanged: ");
    console.Put_Image(std::uint64_t{unchanged});
    console.New_Line();
}

} // namespace Restore::Server_Replacement
