// The user's desktop session: programs started at logon, as XDG autostart
// entries. The folder is $QUORLEN_ROOT/config/autostart/ when a state root
// is set (tests, separate installations), else $XDG_CONFIG_HOME/autostart/
// (~/.config/autostart/).
#pragma once

#include <string>

#include <win/windef.h>

namespace plat {

// The folder of the logon entries, with a trailing '/'.
std::string AutostartDir();
// Writes (atomically) the entry NAME.desktop that starts program with the
// arguments at logon. false when it cannot be written.
bool SetLogonEntry(LPCWSTR name, LPCWSTR title, LPCWSTR program, LPCWSTR arguments);
// Removes the entry; false when there was none or it cannot be removed.
bool RemoveLogonEntry(LPCWSTR name);

}  // namespace plat
