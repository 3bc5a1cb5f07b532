// popctl --json: each command prints one JSON document, with the fields the
// README names, and exits as it does without --json. The documents are read
// back with the tree's own parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/portable/utf.h"
#include "popctl_fixture.h"
#include "store/ini_encrypt.h"
#include "support/dvjson.h"
#include "test_support.h"

namespace {

using DvJson::ValueKind;

// What one field of a document must be.
struct Field {
  std::string path;  // members and array indices: "rules.switch.verdict", "classes.0.name"
  ValueKind kind;
  std::string text;    // kKindString
  int32_t number = 0;  // kKindLong, kKindBool (1 true), kKindArray (its length)
  bool any = false;    // only the kind is checked
};
// For values that differ from run to run or machine to machine, such as the session folder's path:
// the field must exist and have this kind, whatever it holds.
Field Any(std::string path, ValueKind kind) { return {std::move(path), kind, "", 0, true}; }
Field S(std::string path, std::string text) {
  return {std::move(path), DvJson::kKindString, std::move(text)};
}
Field N(std::string path, int32_t n) { return {std::move(path), DvJson::kKindLong, "", n}; }
Field B(std::string path, bool b) { return {std::move(path), DvJson::kKindBool, "", b ? 1 : 0}; }
// A null must be present as a member; a field left out of the document fails as missing.
Field Null(std::string path) { return {std::move(path), DvJson::kKindNull, ""}; }
// Checks the length alone; elements are checked by fields of their own, such as "category.d.0"
// beside "category.d".
Field Array(std::string path, int32_t length) {
  return {std::move(path), DvJson::kKindArray, "", length};
}

// The value at path, or null.
const DvJson::Value* At(const DvJson::Value* value, const std::string& path) {
  // Takes one dotted part per round. For "classes.0.name" (14 characters) start goes 0, 8, 10 and
  // then 15, which is past the end and stops the loop. A lookup that gives null stops it too, so a
  // missing parent reads as a missing field. A member whose own name has a dot cannot be reached.
  for (size_t start = 0; value != nullptr && start <= path.size();) {
    size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // The kind of the value decides how a part is read, not its look: "7" is a member name in an
    // object and an index in an array. Under an array the part must be a number, or stoul throws.
    if (const auto* object = value->As<DvJson::ValueObject>()) {
      value = object->Find(zpc_test::U(part));
    } else if (const auto* array = value->As<DvJson::ValueArray>()) {
      value = array->at(static_cast<uint32_t>(std::stoul(part)));
    } else {
      // A plain value has nothing below it, so a path that goes on from here is missing.
      value = nullptr;
    }
    start = end + 1;
  }
  return value;
}

// The fatal checks leave this function only, so after one bad field the caller still goes on to
// the next and a single run shows them all.
void ExpectField(const DvJson::Value& root, const Field& f) {
  SCOPED_TRACE(f.path);
  const DvJson::Value* v = At(&root, f.path);
  ASSERT_NE(v, nullptr) << "missing";
  // Must hold before the switch below, which casts by f.kind and uses the result without a null
  // check.
  ASSERT_EQ(v->kind(), f.kind);
  if (f.any) return;
  switch (f.kind) {
    case DvJson::kKindString:
      EXPECT_EQ(zpc_test::N(v->As<DvJson::ValueString>()->value()), f.text);
      break;
    case DvJson::kKindLong:
      EXPECT_EQ(v->As<DvJson::ValueLong>()->value(), f.number);
      break;
    case DvJson::kKindBool:
      EXPECT_EQ(v->As<DvJson::ValueBool>()->value(), f.number);
      break;
    case DvJson::kKindArray:
      EXPECT_EQ(static_cast<int32_t>(v->As<DvJson::ValueArray>()->count()), f.number);
      break;
    // A null has no content to compare; its kind has said it all.
    default:
      break;
  }
}

class PopctlJsonTest : public zpc_test::PopctlFixture {
 protected:
  // Lays out a host in use under popctl's own folder, its default data root. The day files carry a
  // fixed date, so the records cases name it with --date or --file and do not depend on the day of
  // the run.
  PopctlJsonTest() {
    const std::string data = host_.Join("data/popctrl");
    zpc_test::WriteBytes(data + "/cfg/pcctrl.dat", "[5]\ns=0\n[7]\nc=5\nd=8\n");
    WriteDayFile(data + "/rec/pcrec/20261225", u"[7]\nc=2\nlt=1798209467\n");
    WriteDayFile(data + "/rec/pcrec/20261225.bad-20261225143747", u"[7]\nc=2\n");
    std::string junk;  // a line that ends reading, scrambled as the rest
    popCtrl::platform::AppendUtf16AsUtf8(popCtrl::ScrambleText(u"junk\r\n"), &junk);
    zpc_test::WriteBytes(
        data + "/rec/pcrec/20261225.bad-20261225143747",
        zpc_test::ReadBytes(data + "/rec/pcrec/20261225.bad-20261225143747") + junk);
    zpc_test::WriteBytes(data + "/rec/pcevt.dat", "[evt]\r\n7=1798209467\r\n");
  }

  // A function of its own because a fatal assertion cannot stand in a constructor. The folder is
  // made before Save, and a failed save is reported while the constructor carries on.
  static void WriteDayFile(const std::string& path, const std::u16string& text) {
    popCtrl::ZIniEncrypt model;
    model.ParsePlainText(text);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(model.Save(zpc_test::U(path)));
  }

  // Parses stdout as exactly one JSON object, with nothing but whitespace
  // after it.
  bool ParseOut(DvJson::Document* doc) const {
    const std::u16string text = zpc_test::U(Out());
    size_t end = 0;
    // The parser gives back where the object ended, and the search starts there: a line end may
    // follow, but a second document or a stray message makes this false.
    return doc->ParseValue(DvJson::kKindObject, text, &end) &&
           text.find_first_not_of(u" \t\r\n", end) == std::u16string::npos;
  }
};

TEST_F(PopctlJsonTest, EachDocumentParsesWithItsFieldsAndTheTextFormsExitCode) {
  const std::string bad = host_.Join("data/popctrl/rec/pcrec/20261225.bad-20261225143747");
  struct Case {
    std::vector<std::string> args;  // without --json
    int exit_code;
    // Only the listed fields are checked; further members in the document do not fail the case.
    std::vector<Field> fields;
  };
  // Exit codes follow the answer, not the form. "explain 5 P" exits 1 because s=0 switches
  // category 5 off, though the pop and all-pops switches are 1, and the other rules still report
  // their own verdicts. "explain 7" names no pop, so the pop members are null rather than left
  // out, and d=8 lists category 8 as a dependent that was not asked. A day without a file exits 1,
  // but a file read only in part exits 0 and says so in "read" and "stop_line".
  const Case cases[] = {
      {{"info"},
       0,
       {S("module", host_.Join(zpc_test::ModuleFile())),
        S("classes.0.name", "ZPopControl"),
        S("classes.0.clsid", "{C6C9E578-57EC-4842-B9CF-0C9767200C69}"),
        N("classes.0.reserved", 0),
        Array("interfaces", 3),
        S("interfaces.2.name", "IPopControl2"),
        S("interfaces.2.iid", "{ADE211A5-BDF2-4A1E-A148-A2D871AA7755}"),
        S("interfaces.2.hr", "0x00000000"),
        B("interfaces.2.ok", true),
        N("interfaces.2.references_left", 0),
        B("can_unload_now", true),
        S("data_root.path", host_.path()),
        S("data_root.chosen_by", "popctl's folder"),
        Null("data_root.problem"),
        S("record_folder.path", host_.Join("data/popctrl/rec")),
        B("record_folder.writable", true),
        Null("record_folder.problem"),
        B("session_folder.usable", true),
        Any("session_folder.path", DvJson::kKindString),
        B("healthy", true),
        Array("problems", 0)}},
      {{"explain", "5", "P"},
       1,
       {N("category", 5),
        S("pop", "P"),
        S("answer", "refused"),
        N("can_show", 0),
        N("can_show_ex", 0),
        S("files.category_policy.read", "loaded"),
        Null("files.category_policy.stop_line"),
        S("files.pop_policy.read", "missing"),
        S("rules.event.verdict", "pass"),
        S("rules.event.state", "absent"),
        Null("rules.event.pid"),
        S("rules.switch.verdict", "refuse"),
        N("rules.switch.category", 0),
        N("rules.switch.pop", 1),
        N("rules.switch.all", 1),
        S("rules.show_times.verdict", "pass"),
        N("rules.show_times.category.count", 0),
        N("rules.show_times.category.limit", 65536),
        S("rules.interval.verdict", "pass"),
        N("rules.interval.category.minimum", 1),
        N("rules.interval.pop.last", 0),
        S("rules.quality_gate.verdict", "pass"),
        N("rules.quality_gate.checkhq", 1),
        N("rules.quality_gate.user_quality", 0),
        S("rules.quality_gate.user_class", "Normal"),
        B("rules.quality_gate.asks_dependents", false),
        Array("rules.quality_gate.dependents", 0)}},
      {{"explain", "7"},
       0,
       {Null("pop"), Null("rules.switch.pop"), Null("rules.show_times.pop"),
        Null("rules.interval.pop"), S("answer", "allowed"), N("can_show", 1),
        N("rules.quality_gate.dependents.0.category", 8),
        S("rules.quality_gate.dependents.0.verdict", "not asked"),
        Null("rules.quality_gate.dependents.0.reason"),
        S("rules.quality_gate.dependents.0.event.state", "absent"),
        N("rules.quality_gate.dependents.0.interval.minimum", 1)}},
      {{"policy", "7", "P"},
       0,
       {N("category.number", 7), N("category.s", 1), N("category.c", 5), N("category.i", 1),
        Array("category.d", 1), N("category.d.0", 8), S("pop.name", "P"), N("pop.s", 1),
        N("pop.c", 65536), N("pop.i", 1), N("all_pops.s", 1), N("all_pops.c", 65536),
        N("all_pops.checkhq", 1)}},
      {{"policy", "5"}, 0, {N("category.s", 0), Array("category.d", 0), Null("pop")}},
      {{"policy", "check"},
       1,
       {S("folder", host_.Join("data/popctrl/cfg")), N("findings", 1),
        S("entries.0.file", "pcctrl.dat"), N("entries.0.line", 5), S("entries.0.kind", "note"),
        S("entries.1.kind", "finding"), S("entries.2.file", "spctrl.dat"), Null("entries.2.line"),
        S("entries.2.text", "missing: all defaults apply")}},
      {{"records", "--date", "2026-12-25"},
       0,
       {S("date", "20261225"), S("file", host_.Join("data/popctrl/rec/pcrec/20261225")),
        B("found", true), S("read", "loaded"), Null("stop_line"), Array("unread", 0),
        S("sections.7.c", "2"), S("sections.7.lt", "1798209467"), Array("set_aside", 1),
        S("set_aside.0", bad)}},
      {{"records", "--date", "20261224"},
       1,
       {B("found", false), S("read", "missing"), Array("unread", 0)}},
      {{"records", "--file", bad},
       0,
       {Null("date"), S("file", bad), S("read", "incomplete"), N("stop_line", 3),
        N("unread.0.line", 3), S("unread.0.text", "junk"), S("sections.7.c", "2")}},
      {{"events"},
       0,
       {S("file", host_.Join("data/popctrl/rec/pcevt.dat")), B("found", true), Array("events", 1),
        N("events.0.category", 7), N("events.0.stamp", 1798209467), S("events.0.state", "absent")}},
      {{"quality"}, 0, {N("quality", 0), S("class", "Normal")}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& arg : c.args) name += arg + " ";
    SCOPED_TRACE(name);
    // The text form runs first to prove the expected exit code is the command's own. Both runs
    // write to the same output file, so the parsing below has to follow the --json run.
    ASSERT_EQ(Popctl(c.args), c.exit_code) << "the text form\n" << Err();
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    EXPECT_EQ(Popctl(args), c.exit_code) << Err();
    DvJson::Document doc;
    ASSERT_TRUE(ParseOut(&doc)) << Out();
    for (const Field& f : c.fields) ExpectField(*doc.root(), f);
  }
}

TEST_F(PopctlJsonTest, TextsAreEscaped) {
  const std::string name = "q\"b\\c\td\xC3\xA9";  // a quote, a backslash, a tab, an e-acute
  ASSERT_EQ(Popctl({"explain", "9", name, "--json"}), 0) << Err();
  DvJson::Document doc;
  ASSERT_TRUE(ParseOut(&doc)) << Out();
  ExpectField(*doc.root(), S("pop", name));
  EXPECT_NE(Out().find("\"q\\\"b\\\\c\\td\xC3\xA9\""), std::string::npos) << Out();
}

TEST_F(PopctlJsonTest, UsageErrorsPrintNoDocument) {
  EXPECT_EQ(Popctl("explain 7 --json", {{"ZPOPCTRL_DATA_ROOT", "relative"}}), 2);
  EXPECT_EQ(Out(), "");
  // The list form is needed to pass an empty pop name: splitting a string at blanks would drop it,
  // leaving a valid "explain 7 --json".
  EXPECT_EQ(Popctl({"explain", "7", "", "--json"}), 2);
  EXPECT_EQ(Out(), "");
}

}  // namespace
