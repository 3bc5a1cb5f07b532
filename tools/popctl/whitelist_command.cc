// popctl's white-list commands: pack an XML white list into the container
// that data/whiteurl.dat holds, and check and unpack such a container.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "commands.h"
#include "help_format.h"
#include "output.h"
#include "platform/env.h"
#include "platform/portable/utf.h"
#include "quality/white_list.h"
#include "quality/zaef_container.h"

namespace popctl {

namespace {

using popCtrl::ZaefStatus;
using popCtrl::platform::Utf8ToUtf16;

// Returns 0 when packed, 1 when the content is refused and 2 when a file cannot be read or
// written. Parsing serves only as a check: the container receives the file's bytes as they were
// read, not a rewritten form of the XML.
int RunPack(const std::string& xml_file, const std::string& out_file) {
  popCtrl::platform::Buffer xml;
  const auto status =
      popCtrl::platform::Env::Get()->ReadFile(Utf8ToUtf16(xml_file), popCtrl::kMaxZaefBodyBytes, &xml);
  // Tested ahead of the general failure so that the message can name the limit.
  if (status == popCtrl::platform::Status::kTooLarge) {
    PrintError("%s: larger than %u bytes", xml_file.c_str(), popCtrl::kMaxZaefBodyBytes);
    return 2;
  }
  if (status != popCtrl::platform::Status::kOk) {
    PrintError("%s: cannot be read", xml_file.c_str());
    return 2;
  }
  // A view into xml, not a copy, so xml must stay alive and unchanged until the container is
  // written.
  const std::string_view body(xml.data(), xml.size());
  // Refuse what the module could not use, so a broken list is found here
  // rather than by a silent "not white-listed".
  popCtrl::WhiteListCursor cursor;
  if (!cursor.LoadText(body)) {
    PrintError("%s: not XML that the module reads", xml_file.c_str());
    return 1;
  }
  // The element is looked for directly under the root. Its absence gives only a warning, and the
  // list is still packed.
  cursor.ToRoot();
  if (!cursor.ToChild("whiteiphost"))
    PrintError("warning: %s has no \"whiteiphost\" below its root", xml_file.c_str());
  const std::u16string out_path = Utf8ToUtf16(out_file);
  // For "data/whiteurl.dat" this creates "data". A bare file name has no folder to create, and a
  // slash at position 0 means the root folder. The result is not checked; the write below decides
  // whether packing succeeded.
  const size_t slash = out_path.rfind(u'/');
  if (slash != std::u16string::npos && slash > 0)
    popCtrl::platform::Env::Get()->CreateDirectories(out_path.substr(0, slash));
  if (!popCtrl::WriteZaefContainer(out_path, body)) {
    PrintError("%s: cannot be written", out_file.c_str());
    return 2;
  }
  std::printf("packed %zu bytes into %s\n", body.size(), out_file.c_str());
  return 0;
}

// Prints the body only after ReadZaefContainer has accepted the container, so a failed check
// leaves standard output empty. Returns 2 if the file cannot be opened and 1 for any other
// failure, whose check is named in the message.
int RunUnpack(const std::string& in_file) {
  std::unique_ptr<uint8_t[]> body;
  uint32_t length = 0;
  ZaefStatus status = ZaefStatus::kOk;
  if (!popCtrl::ReadZaefContainer(Utf8ToUtf16(in_file), &body, &length, &status)) {
    if (status == ZaefStatus::kOpenFailed) {
      PrintError("%s: cannot be read", in_file.c_str());
      return 2;
    }
    PrintError("%s: bad container: %s check failed", in_file.c_str(),
               popCtrl::ZaefStatusName(status));
    return 1;
  }
  // Written by length, so a zero byte does not end the output early, and with no message or
  // newline added, so that it can be redirected into a file.
  std::fwrite(body.get(), 1, length, stdout);
  return 0;
}

}  // namespace

void AddWhitelistCommands(CLI::App& app) {
  auto* whitelist = app.add_subcommand("whitelist", "Pack or unpack the white list data/whiteurl.dat");
  whitelist->require_subcommand(1);

  // Static because the parser keeps references to these strings and fills them after this function
  // has returned; the captureless lambda below reads them then.
  static std::string xml_file, out_file;
  auto* pack = whitelist->add_subcommand(
      "pack", "Pack an XML white list into a container; refuses XML the module cannot read");
  pack->add_option("XML_FILE", xml_file, "The white list as UTF-8 XML")->required();
  pack->add_option("OUT_FILE", out_file, "The container to write (e.g. data/whiteurl.dat)")
      ->required();
  AddExample(pack, "popctl whitelist pack list.xml data/whiteurl.dat");
  OnRun(pack, [] { return RunPack(xml_file, out_file); });

  static std::string in_file;
  auto* unpack = whitelist->add_subcommand(
      "unpack", "Check a container and print its XML, or name the check that failed");
  unpack->add_option("IN_FILE", in_file, "The container to read")->required();
  AddExample(unpack, "popctl whitelist unpack data/whiteurl.dat");
  OnRun(unpack, [] { return RunUnpack(in_file); });
}

}  // namespace popctl
