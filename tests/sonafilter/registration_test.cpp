// sonafilter's link and unlink steps: the STK licence in the log, the
// classes under WaveSoundBuffer, refusals, and the `interface` property.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "effect_arguments.h"
#include "sonafilter_fixture.h"

namespace {

using namespace sonafilter_test;

// The classes the plug-in declares under WaveSoundBuffer, in declaration
// order, each with its members in order: the plug-in's contract with
// scripts, written down here by hand on purpose (not taken from the effect
// table), so that a class added, dropped or changed fails here until the
// change is accepted as the new contract.
struct DeclaredClass {
  // The class name as scripts see it under WaveSoundBuffer, and the name of the class object's own
  // member that follows the store and finalize.
  const char *Name;
  std::vector<std::string> Members;
};
const DeclaredClass kDeclared[] = {
    {"StkFreeVerb", {"interface", "effectMix", "roomSize", "damping", "width", "mode", "extend"}},
    {"GraphicEqualizer", {"interface", "getGain", "setGain"}},
    {"DelayEffect", {"interface", "init"}},
};
// Derived from the array, so 3 here; it bounds the refused-declaration cases and the loop that
// checks them.
constexpr int kDeclaredCount = static_cast<int>(sizeof kDeclared / sizeof kDeclared[0]);

// Kept in kDeclared order, because it is compared whole against the parent's member list, which
// must hold these names in this order and nothing else.
std::vector<std::string> AllDeclaredNames() {
  std::vector<std::string> names;
  for (const DeclaredClass &cls : kDeclared) names.push_back(cls.Name);
  return names;
}

// The licence as the build took it from SONAFILTER_STK_LICENSE_FILE: a
// Debian copyright file's stanza "License: other" with the control-file
// formatting undone, or a plain licence file as it stands.
std::string LicenceFromFile() {
  // Opened in binary mode so line endings arrive untouched; a trailing '\r' is stripped by hand
  // below. A file that cannot be read gives empty content and so an empty licence, which the ASCII
  // test rejects.
  std::ifstream file(SONAFILTER_STK_LICENSE_FILE, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(content, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::string text;
  // A plain file is taken whole: trailing empty lines are dropped and the lines are joined with
  // '\n', with no newline at the end.
  if (std::string(SONAFILTER_STK_LICENSE_KIND) == "plain") {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
  }
  // Only a "License: other" line that opens a stanza counts, meaning it is the first line or
  // follows an empty line. Its body is the run of lines after it that begin with a space. Each
  // loses that space, and a lone "." becomes an empty line, so " A", " .", " B" gives "A\n\nB".
  // Only the first such stanza is used; without one the text stays empty.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "License: other" || (i > 0 && !lines[i - 1].empty())) continue;
    bool first = true;
    for (size_t k = i + 1; k < lines.size() && !lines[k].empty() && lines[k][0] == ' '; ++k, first = false) {
      const std::string body = lines[k].substr(1);
      text += (first ? "" : "\n") + (body == "." ? std::string() : body);
    }
    break;
  }
  return text;
}

class RegistrationTest : public SonafilterTest {
 protected:
  standin::NativeClassObject *WaveSoundBuffer() { return standin::AsNativeClass(standin::ObjectAt(u"WaveSoundBuffer")); }
  bool Declared(const char *name) { return ClassObject(standin::U16(name)) != nullptr; }
  // Every member of the parent, in the parent's order, so an extra or reordered class shows up
  // too.
  std::vector<std::string> DeclaredClasses() {
    std::vector<std::string> names;
    for (const auto &member : WaveSoundBuffer()->Members()) names.push_back(standin::Utf8(member.Name));
    return names;
  }
  // A match needs one log entry that holds the header and the whole licence text, newlines
  // included; partial or split entries are not counted.
  int LicenceLines() {
    const std::string expected = "stk license:\n" + LicenceFromFile();
    int count = 0;
    for (const std::string &line : E().Log()) count += line == expected;
    return count;
  }
};

TEST_F(RegistrationTest, TheLicenceIsStksOwnTextInPlainAscii) {
  const std::string licence = LicenceFromFile();
  ASSERT_FALSE(licence.empty());
  EXPECT_NE(licence.find("The Synthesis ToolKit in C++ (STK)"), std::string::npos);
  // Only printable ASCII, newline and tab may appear; the message gives the code of any other
  // character.
  for (char c : licence) EXPECT_TRUE(c == '\n' || c == '\t' || (c >= ' ' && c <= '~')) << int(c);
}

TEST_F(RegistrationTest, LinkLogsTheLicenceThenDeclaresTheThreeClassesWithTheirMembersInOrder) {
  Start();
  EXPECT_EQ(LicenceLines(), 1);
  // The licence is the only log entry a link makes.
  EXPECT_EQ(E().Log().size(), 1u) << "nothing else is logged";
  EXPECT_EQ(DeclaredClasses(), AllDeclaredNames());

  for (const DeclaredClass &cls : kDeclared) {
    // Each class object begins with its class store, finalize and a member named after the class
    // itself, before the class's own members.
    std::vector<std::string> expected = {"_*ClassStore*_", "finalize", cls.Name};
    expected.insert(expected.end(), cls.Members.begin(), cls.Members.end());
    std::vector<std::string> names;
    for (const auto &member : standin::AsNativeClass(ClassObject(standin::U16(cls.Name)))->Members())
      names.push_back(standin::Utf8(member.Name));
    EXPECT_EQ(names, expected) << cls.Name;
  }
}

TEST_F(RegistrationTest, EveryLinkLogsTheLicence) {
  Start();
  ASSERT_EQ(Unlink(), kOk);
  ASSERT_EQ(Link(), kOk);
  EXPECT_EQ(LicenceLines(), 2);
}

// The parent refuses one class: it and the classes after it are missing,
// the link fails, and the licence was logged all the same.
class RefusedDeclarationTest : public RegistrationTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedDeclarationTest, StopsTheLaterClassesAndFailsTheLink) {
  const int refused = GetParam();
  standin::NativeClassObject *parent = standin::InstallWaveSoundBufferClass();
  const std::u16string name = standin::U16(kDeclared[refused].Name);
  // The name is captured by value, so the lambda can outlive this scope; only setting that one
  // member is refused.
  parent->RefuseSetMember = [name](std::u16string_view member) { return member == name; };
  Load();

  EXPECT_EQ(Link(), kFail);

  EXPECT_EQ(LicenceLines(), 1);
  // Classes before the refused one were declared; the refused class and all later ones were not,
  // so the link stops at the first refusal.
  for (int i = 0; i < kDeclaredCount; ++i) EXPECT_EQ(Declared(kDeclared[i].Name), i < refused) << kDeclared[i].Name;
}

INSTANTIATE_TEST_SUITE_P(Classes, RefusedDeclarationTest, ::testing::Range(0, kDeclaredCount),
                         [](const ::testing::TestParamInfo<int> &param) { return kDeclared[param.param].Name; });

TEST_F(RegistrationTest, AnUnlinkWhoseRemovalOfTheReverbIsRefusedLeavesTheOthersAndFails) {
  Start();
  // StkFreeVerb is declared first, yet the expectation below shows the other two classes are left
  // in place as well, so a refused removal leaves the whole set unchanged.
  WaveSoundBuffer()->RefuseRemoveMember = [](std::u16string_view member) { return member == u"StkFreeVerb"; };
  EXPECT_EQ(Unlink(), kFail);
  EXPECT_EQ(DeclaredClasses(), AllDeclaredNames());

  WaveSoundBuffer()->RefuseRemoveMember = nullptr;
  EXPECT_EQ(Unlink(), kOk);
  EXPECT_EQ(DeclaredClasses(), std::vector<std::string>{});
}

TEST_F(RegistrationTest, UnlinkRemovesTheClassesAndEverythingTheyHeld) {
  ASSERT_NE(standin::InstallWaveSoundBufferClass(), nullptr);
  // Counted after WaveSoundBuffer is installed and before the load, so the comparison at the end
  // covers only objects the plug-in made.
  const standin::LiveCounts before = standin::Live();
  Load();
  ASSERT_EQ(Link(), kOk);
  {
    ObjectRef delay = New(u"DelayEffect", {Integer(10), Real(0.5), Real(0.5)});
    // The closing brace releases the effect, and only then can the unlink go through.
    EXPECT_EQ(Unlink(), kFail) << "an effect object still holds the plug-in's members";
  }
  EXPECT_EQ(Unlink(), kOk);
  EXPECT_EQ(DeclaredClasses(), std::vector<std::string>{});
  EXPECT_EQ(standin::Live().Objects, before.Objects) << "class objects, their stores and members are gone";
}

TEST_F(RegistrationTest, WithoutWaveSoundBufferNothingIsDeclaredAndBothStepsSucceed) {
  // Without the parent class the link still logs the licence once, and the unlink has nothing to
  // remove.
  Start(Generation::Current, /*withWaveSoundBuffer=*/false);
  EXPECT_EQ(standin::ObjectAt(u"WaveSoundBuffer"), nullptr);
  EXPECT_EQ(LicenceLines(), 1);
  EXPECT_EQ(Unlink(), kOk);
}

// Two objects of every effect class of the table.
TEST_F(RegistrationTest, InterfaceIsStablePerObjectAndDistinctBetweenObjects) {
  Start();
  std::vector<ObjectRef> objects;
  for (const std::u16string &cls : effect_arguments::EffectClasses())
    for (int copy = 0; copy < 2; ++copy) objects.push_back(New(cls));
  std::vector<tTVInteger> values;
  for (const ObjectRef &object : objects) values.push_back(Interface(object.Get()));
  // Each value is read a second time, must be an integer and non-zero, and is compared with every
  // later value, so all six objects' interfaces differ.
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(Interface(objects[i].Get()), values[i]) << "read again: " << i;
    EXPECT_EQ(standin::TypeOf(Get(objects[i].Get(), u"interface")), tvtInteger) << i;
    EXPECT_NE(values[i], 0) << i;
    for (size_t k = i + 1; k < values.size(); ++k) EXPECT_NE(values[i], values[k]) << i << " " << k;
  }
}

TEST_F(RegistrationTest, InterfaceReadWithoutAResultWritesNothingAndAnswersZero) {
  Start();
  ObjectRef reverb = New(u"StkFreeVerb");
  tTJSVariant property;
  // With TJS_IGNOREPROP the property object itself is returned instead of its value; reading it
  // with no result variant must still answer TJS_S_OK.
  ASSERT_EQ(reverb->GetMember(TJS_IGNOREPROP, u"interface", nullptr, &property, reverb.Get()), TJS_S_OK);
  ASSERT_NE(property.AsObjectNoAddRef(), nullptr);
  EXPECT_EQ(property.AsObjectNoAddRef()->GetMember(0, nullptr, nullptr, nullptr, reverb.Get()), TJS_S_OK);
}

TEST_F(RegistrationTest, InterfaceCannotBeWritten) {
  Start();
  for (const DeclaredClass &declared : kDeclared) {
    const char *cls = declared.Name;
    ObjectRef effect = New(standin::U16(cls));
    const tTVInteger before = Interface(effect.Get());
    // Writing is denied, and the value read afterwards is the same one as before.
    EXPECT_EQ(standin::ScriptSet(effect.Get(), u"interface", Integer(42)), TJS_E_ACCESSDENYED) << cls;
    EXPECT_EQ(Interface(effect.Get()), before);
  }
}

TEST_F(RegistrationTest, FinalizeSucceedsAndTheObjectKeepsWorking) {
  Start();
  ObjectRef eq = New(u"GraphicEqualizer", {Real(2.0)});
  // finalize answers TJS_S_OK, yet the object keeps working: band 0 still reports the
  // constructor's gain of 2.0.
  EXPECT_EQ(standin::ScriptCall(eq.Get(), u"finalize"), TJS_S_OK);
  EXPECT_EQ(Call(eq.Get(), u"getGain", {Integer(0)}).AsReal(), 2.0);
}

TEST_F(RegistrationTest, MembersOfAnInvalidatedObjectAnswerNoNativeInstance) {
  Start();
  ObjectRef delay = New(u"DelayEffect");
  // After invalidation, both a property read and a method call answer TJS_E_NATIVECLASSCRASH,
  // because the object no longer has a native instance.
  ASSERT_EQ(standin::ScriptInvalidate(delay.Get()), TJS_S_OK);
  tTJSVariant value;
  EXPECT_EQ(standin::ScriptGet(delay.Get(), u"interface", &value), TJS_E_NATIVECLASSCRASH);
  EXPECT_EQ(standin::ScriptCall(delay.Get(), u"init", {Integer(1), Real(0), Real(0)}), TJS_E_NATIVECLASSCRASH);
}

}  // namespace
