// Each forwarder reaches its own engine function. The build checks a
// forwarder's declaration against the type listed for the id it names, but
// not that it names its own id: two functions of one listed type (Clear and
// ToLowerCase of strings, the method and constructor makers of native
// classes, ...) could trade ids unnoticed where the engine implements them
// alike. Here every engine function is replaced by a recorder of exactly its
// type, and the reach probe calls each forwarder once, between two marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "probe_api.h"
#include "test_support.h"

namespace {

constexpr unsigned kMark = kHostFunctionCount;  // a mark in the record, not a list id
std::vector<unsigned> Reached;                 // list ids in call order, and marks

void Mark() { Reached.push_back(kMark); }

// The engine function `Id`, recorded, then called.
template <HostFn Id, class Pointer = EnginePointer<Id>>
struct Recording;
template <HostFn Id, class R, class... A>
struct Recording<Id, R(TJS_ENGINE_CALL *)(A...)> {
  static inline EnginePointer<Id> Original = nullptr;
  static R TJS_ENGINE_CALL Call(A... args) {
    Reached.push_back(static_cast<unsigned>(Id));
    return Original(std::forward<A>(args)...);
  }
};

template <HostFn Id>
void InstallRecording(standin::Exporter &exporter) {
  const tjs_nchar *names[1] = {HostFunction<Id>::Signature};
  void *original = nullptr;
  ASSERT_TRUE(exporter.LookUpByNarrowNames(names, &original, 1)) << HostFunction<Id>::Name;
  Recording<Id>::Original = reinterpret_cast<EnginePointer<Id>>(original);
  exporter.Add<Id>(&Recording<Id>::Call);
}
template <size_t... I>
void InstallRecordings(standin::Exporter &exporter, std::index_sequence<I...>) {
  (InstallRecording<static_cast<HostFn>(I)>(exporter), ...);
}

using AllIds = std::make_index_sequence<kHostFunctionCount>;

template <size_t... I>
constexpr std::array<const char *, kHostFunctionCount> IdNames(std::index_sequence<I...>) {
  return {HostFunction<static_cast<HostFn>(I)>::Name...};
}
constexpr std::array<const char *, kHostFunctionCount> kIdNames = IdNames(AllIds());

// The first list id listed with the same declared type as id I.
template <size_t I, size_t... J>
constexpr unsigned FirstOfSameType(std::index_sequence<J...>) {
  constexpr bool same[] = {std::is_same<typename HostFunction<static_cast<HostFn>(I)>::Declared,
                                        typename HostFunction<static_cast<HostFn>(J)>::Declared>::value...};
  unsigned first = 0;
  while (!same[first]) ++first;
  return first;
}
template <size_t... I>
constexpr std::array<unsigned, kHostFunctionCount> TypeGroups(std::index_sequence<I...> all) {
  return {FirstOfSameType<I>(all)...};
}
// Ids of one listed type share a group.
constexpr std::array<unsigned, kHostFunctionCount> kTypeGroup = TypeGroups(AllIds());

static_assert(kTypeGroup[static_cast<unsigned>(HostFn::String_ToLowerCase)] ==
                  kTypeGroup[static_cast<unsigned>(HostFn::String_Clear)],
              "the groups put ids of one listed type together");

class ForwarderReach : public testing_support::EngineTest {
 protected:
  template <class Fn>
  Fn Probe(const char *name) {
    return testing_support::ProbeEntry<Fn>(Plugin, name);
  }
  // The list ids of the probe's rows, in row order.
  std::vector<unsigned> RowIds() {
    std::vector<unsigned> ids(Probe<ProbeReachRowCountFn>("ProbeReachRowCount")());
    const auto rowId = Probe<ProbeReachRowIdFn>("ProbeReachRowId");
    for (unsigned row = 0; row < ids.size(); ++row) ids[row] = rowId(row);
    return ids;
  }
  // The engine functions the row's forwarder call reached (between its marks).
  std::vector<unsigned> ReachedBy(unsigned row) {
    Reached.clear();
    EXPECT_EQ(testing_support::EngineErrorOf([&] { Probe<ProbeReachFn>("ProbeReach")(row, &Mark); }), "");
    const bool marked = std::count(Reached.begin(), Reached.end(), kMark) == 2;
    EXPECT_TRUE(marked) << "the row marks its call once before and once after";
    if (!marked) return {};
    const auto first = std::find(Reached.begin(), Reached.end(), kMark);
    return std::vector<unsigned>(first + 1, std::find(first + 1, Reached.end(), kMark));
  }

  standin::PluginModule Plugin{REACH_PROBE_PATH};
};

TEST_F(ForwarderReach, EveryListIdHasOneRow) {
  const std::vector<unsigned> ids = RowIds();
  std::vector<std::string> withoutOneRow;
  for (unsigned id = 0; id < kHostFunctionCount; ++id)
    if (std::count(ids.begin(), ids.end(), id) != 1) withoutOneRow.push_back(kIdNames[id]);
  EXPECT_EQ(withoutOneRow, std::vector<std::string>()) << "each list id needs exactly one row in reach_probe.cpp";
  EXPECT_EQ(ids.size(), kHostFunctionCount);
}

TEST_F(ForwarderReach, EachForwarderReachesItsOwnEngineFunctionAndNoOtherOfItsType) {
  InstallRecordings(E().GetExporter(), AllIds());
  ASSERT_EQ(Plugin.Link(E()), TJS_HR_S_OK);
  const std::vector<unsigned> ids = RowIds();
  for (unsigned row = 0; row < ids.size(); ++row) {
    const unsigned own = ids[row];
    SCOPED_TRACE(kIdNames[own]);
    const std::vector<unsigned> reached = ReachedBy(row);
    EXPECT_GT(std::count(reached.begin(), reached.end(), own), 0) << "its own engine function was not reached";
    std::vector<std::string> othersOfItsType;
    for (unsigned other : reached)
      if (other != own && kTypeGroup[other] == kTypeGroup[own]) othersOfItsType.push_back(kIdNames[other]);
    EXPECT_EQ(othersOfItsType, std::vector<std::string>()) << "other engine functions of its listed type were reached";
  }
  EXPECT_EQ(Plugin.Unlink(), TJS_HR_S_OK);
}

}  // namespace
