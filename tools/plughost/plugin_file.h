// plugin_file.h — checks on a plug-in file before the system loader maps it.
#pragma once

#include <string>

namespace plughost {

// The name to hand the loader for `path`: a bare file name ("t.so") is the
// file in the current folder, not a library to search for.
std::string PluginLoadPath(const std::string &path);

// Raises Failure when `path` is not a regular file (a FIFO would hold the
// loader), or an ELF file that is not whole: a program or
// section header, or the bytes a header describes, lie beyond the file's
// end (a cut-short copy, which the loader would map and then fault on).
// Files that are no ELF of this machine's kind are left for the loader to
// refuse.
void CheckWholePluginFile(const std::string &path);

}  // namespace plughost
