// storage_cmd.cpp — `plughost storage`: relaystore linked, ProxyStorageMap
// filled, and one question put to the engine's storage system.
#include <cstdint>
#include <iostream>
#include <map>
#include <set>

#include "commands.h"
#include "session.h"
#include "storage.h"

namespace plughost {

namespace {

// The proxy media follows a proxy name that leads to another proxy name at
// most this many names deep (relaystore's guard against keys that lead back
// to themselves); beyond it a name cannot be opened and has no local name.
constexpr size_t kMostProxyNamesInARow = 32;
const std::string kProxyPrefix = "proxy://";

// The media lower-cases every name (ASCII letters) before it looks it up.
std::string LowerAscii(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void FillProxyMap(const std::vector<std::pair<std::string, std::string>> &entries) {
  iTJSDispatch2 *map = standin::ObjectAt(u"ProxyStorageMap");
  if (!map) throw Failure("relaystore did not publish ProxyStorageMap");
  for (const auto &[key, target] : entries) {
    const std::u16string name = standin::U16(key);
    tTJSVariant value = standin::VariantOf(std::string_view(target));
    if (TJS_FAILED(map->SetMember(TJS_MEMBERENSURE, name.c_str(), nullptr, &value, map)))
      throw Failure("cannot set ProxyStorageMap[\"" + key + "\"]");
  }
}

void WarnOfKeysThatNeverMatch(const std::vector<std::pair<std::string, std::string>> &entries) {
  for (const auto &entry : entries) {
    const std::string lower = LowerAscii(entry.first);
    if (lower != entry.first)
      std::cerr << "plughost: warning: --map key \"" << entry.first
                << "\" can never match: the proxy media looks names up in lower case (write \"" << lower
                << "\")\n";
  }
}

// How many proxy names `name` leads through, following the --map entries as
// the media would (the last entry of a key wins); a chain that comes back to
// a name already passed (a loop) counts as endless (SIZE_MAX).
size_t ProxyNamesInARow(std::string name, const std::vector<std::pair<std::string, std::string>> &entries) {
  std::map<std::string, std::string> map;
  for (const auto &[key, target] : entries) map[key] = target;
  std::set<std::string> passed;
  size_t count = 0;
  while (LowerAscii(name.substr(0, kProxyPrefix.size())) == kProxyPrefix) {
    const std::string key = LowerAscii(name.substr(kProxyPrefix.size()));
    const auto found = map.find(key);
    if (found == map.end()) break;
    if (!passed.insert(key).second) return SIZE_MAX;
    ++count;
    name = found->second;
  }
  return count;
}

// Why a proxy name does not resolve when the chain of proxy names is what
// stops it; "" otherwise.
std::string ChainTooLong(const StorageOptions &o) {
  const size_t names = ProxyNamesInARow(o.Name, o.Map);
  if (names <= kMostProxyNamesInARow) return "";
  const std::string how = names == SIZE_MAX ? "leads into a loop of proxy names"
                                            : "leads through " + std::to_string(names) + " proxy names in a row";
  return o.Name + " " + how + "; the proxy media follows at most " + std::to_string(kMostProxyNamesInARow);
}

}  // namespace

int Storage(const StorageOptions &o) {
  WarnOfKeysThatNeverMatch(o.Map);
  Session session(o.Plugin, false, false);
  FillProxyMap(o.Map);
  const std::string tooLong = ChainTooLong(o);
  if (o.Action == "exists") {
    std::cout << (standin::StorageExists(o.Name) ? "true" : "false") << '\n';
  } else if (o.Action == "read") {
    std::string bytes;
    try {
      bytes = standin::ReadStorage(o.Name);
    } catch (const standin::EngineError &e) {
      if (tooLong.empty()) throw;
      throw Failure(std::string("engine error: ") + e.what() + " (" + tooLong + ")");
    }
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  } else if (o.Action == "list") {
    for (const auto &entry : standin::ListStorageFolder(o.Name)) std::cout << entry << '\n';
  } else if (o.Action == "local") {
    std::cout << standin::LocalNameOf(o.Name) << '\n';
    if (!tooLong.empty()) std::cerr << "plughost: no local name: " << tooLong << '\n';
  } else {
    throw Failure("unknown storage action: " + o.Action + " (exists, read, list or local)");
  }
  // A full disk or a closed pipe shows only here, when the bytes leave.
  if (!std::cout.flush()) throw Failure("cannot write to standard output");
  session.Close();
  return 0;
}

}  // namespace plughost
